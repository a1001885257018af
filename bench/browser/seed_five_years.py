#!/usr/bin/env python3
"""Fills a Kittora database (already created by the back end) with five years of
history: 1,826 days ending today, 24 hourly rows and 60 keys per day.
Usage: seed_five_years.py PATH/kittora.db"""
import datetime
import sqlite3
import sys

KEYS = (
    [(c, c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"]
    + [(f"D{d}", d) for d in "1234567890"]
    + [("SPACE", "Space"), ("ENTER", "Enter"), ("BACKSPACE", "Bksp"), ("TAB", "Tab"), ("LSHIFT", "Shift"),
       ("RSHIFT", "Shift"), ("LCTRL", "Ctrl"), ("LALT", "Alt"), ("ESC", "Esc"), ("COMMA", ","), ("PERIOD", "."),
       ("SLASH", "/"), ("SEMICOLON", ";"), ("QUOTE", "'"), ("MINUS", "-"), ("EQUAL", "="), ("LBRACKET", "["),
       ("RBRACKET", "]"), ("LEFT", "←"), ("RIGHT", "→"), ("UP", "↑"), ("DOWN", "↓"), ("F5", "F5"), ("DELETE", "Del")]
)
assert len(KEYS) == 60


def main(path: str) -> None:
    db = sqlite3.connect(path)
    today = datetime.date.today()
    with db:
        for back in range(1826):
            date = (today - datetime.timedelta(days=back)).isoformat()
            keys = 5000 + back % 300
            db.execute(
                "INSERT OR REPLACE INTO daily_stats VALUES (?,?,?,?,?,?,?,?,?)",
                (date, keys, 800, 120, 14, 300, 90000.0, 14000, 180),
            )
            db.executemany(
                "INSERT OR REPLACE INTO hourly_stats VALUES (?,?,?,?,?)",
                [(date, h, 200 + (h * 37) % 160 if 8 <= h <= 22 else 40, 30, 12) for h in range(24)],
            )
            db.executemany(
                "INSERT OR REPLACE INTO key_stats VALUES (?,?,?,?)",
                [(date, code, label, 50 + (i * 97) % 400) for i, (code, label) in enumerate(KEYS)],
            )
    db.close()


if __name__ == "__main__":
    main(sys.argv[1])
