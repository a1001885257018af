#pragma once
// Relay commands: one window addresses the other through the back end. Each
// builds its payload, emits it to every window and answers null.
#include "commands/command_table.h"
#include "core/clock.h"
#include "core/shell.h"

namespace kittora {

void register_relay_commands(CommandTable& table, EventSink& sink, const Clock& clock);

}  // namespace kittora
