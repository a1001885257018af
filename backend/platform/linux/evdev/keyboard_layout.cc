#include "platform/linux/evdev/keyboard_layout.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/key_codes.h"

namespace kittora {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// "KEY=value", "KEY=\"value\"" or "KEY='value'"; false for other lines.
bool split_assignment(std::string_view line, std::string_view& key, std::string& value) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == ';') return false;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(line.substr(0, eq));
  std::string_view v = trim(line.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  value = std::string(v);
  return true;
}

template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    fn(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Joins per-group variants, or "" when no group has one.
std::string join_variants(const std::vector<std::string>& variants) {
  bool any = false;
  std::string out;
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) out += ',';
    out += variants[i];
    any = any || !variants[i].empty();
  }
  return any ? out : std::string();
}

std::vector<std::string> split_commas(std::string_view s) {
  std::vector<std::string> parts;
  while (true) {
    const auto comma = s.find(',');
    parts.emplace_back(trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return parts;
}

constexpr const char* kBadLayout = "键盘布局格式无效，请填写如 us、de、us(dvorak) 或 us,ru 的布局名";

}  // namespace

XkbNames parse_default_keyboard(std::string_view text) {
  XkbNames names;
  for_each_line(text, [&](std::string_view line) {
    std::string_view key;
    std::string value;
    if (!split_assignment(line, key, value)) return;
    if (key == "XKBLAYOUT") names.layout = value;
    else if (key == "XKBVARIANT") names.variant = value;
    else if (key == "XKBOPTIONS") names.options = value;
    else if (key == "XKBMODEL") names.model = value;
  });
  return names;
}

XkbNames parse_kxkbrc(std::string_view text) {
  XkbNames names;
  bool in_layout = false;
  bool use = false;
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    if (!line.empty() && line.front() == '[') {
      in_layout = line == "[Layout]";
      return;
    }
    std::string_view key;
    std::string value;
    if (!in_layout || !split_assignment(line, key, value)) return;
    if (key == "Use") use = value == "true";
    else if (key == "LayoutList") names.layout = value;
    else if (key == "VariantList") names.variant = value;
    else if (key == "Options") names.options = value;
    else if (key == "Model") names.model = value;
  });
  // Without Use=true KDE leaves the layout to the system.
  if (!use) return {};
  if (names.variant.find_first_not_of(',') == std::string::npos) names.variant.clear();
  return names;
}

XkbNames names_from_gnome_sources(const std::vector<std::string>& xkb_sources) {
  XkbNames names;
  std::vector<std::string> variants;
  for (const std::string& source : xkb_sources) {
    if (source.empty()) continue;
    const auto plus = source.find('+');
    if (!names.layout.empty()) names.layout += ',';
    names.layout += source.substr(0, plus);
    variants.push_back(plus == std::string::npos ? std::string() : source.substr(plus + 1));
  }
  names.variant = join_variants(variants);
  return names;
}

Result<XkbNames> parse_layout_override(std::string_view text) {
  text = trim(text);
  if (text.empty()) return XkbNames{};
  XkbNames names;
  std::vector<std::string> variants;
  const std::vector<std::string> groups = split_commas(text);
  if (groups.size() > 4) return Error{kBadLayout};  // XKB holds at most four groups
  for (const std::string& group : groups) {
    std::string_view g = group;
    std::string_view variant;
    if (const auto open = g.find('('); open != std::string_view::npos) {
      if (g.back() != ')') return Error{kBadLayout};
      variant = g.substr(open + 1, g.size() - open - 2);
      g = g.substr(0, open);
      if (!is_name(variant)) return Error{kBadLayout};
    }
    if (!is_name(g)) return Error{kBadLayout};
    if (!names.layout.empty()) names.layout += ',';
    names.layout += g;
    variants.emplace_back(variant);
  }
  names.variant = join_variants(variants);
  return names;
}

std::string format_layout(const XkbNames& names) {
  const std::vector<std::string> layouts = split_commas(names.layout);
  const std::vector<std::string> variants = split_commas(names.variant);
  std::string out;
  for (size_t i = 0; i < layouts.size(); ++i) {
    if (i > 0) out += ',';
    out += layouts[i];
    if (i < variants.size() && !variants[i].empty()) out += "(" + variants[i] + ")";
  }
  return out;
}

XkbNames resolve_layout(const LayoutSources& sources) {
  if (!sources.override_names.empty()) return sources.override_names;
  if (!sources.session.empty()) return sources.session;
  return sources.system;
}

XkbNames read_system_layout(const char* path) { return parse_default_keyboard(read_file(path)); }

XkbNames read_session_layout() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string current = desktop ? desktop : "";
  if (current.find("KDE") != std::string::npos) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string dir = config && *config ? config : std::string(home ? home : "") + "/.config";
    if (XkbNames kde = parse_kxkbrc(read_file(dir + "/kxkbrc")); !kde.empty()) return kde;
  }
  // GNOME and the desktops built on its settings. The schema may be missing:
  // GSettings aborts on an unknown schema, so look it up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.input-sources", TRUE) : nullptr;
  if (schema == nullptr) return {};
  XkbNames names;
  if (g_settings_schema_has_key(schema, "sources")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
    std::vector<std::string> xkb;
    GVariant* sources = g_settings_get_value(settings, "sources");
    GVariantIter iter;
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    g_variant_iter_init(&iter, sources);
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
      if (g_strcmp0(type, "xkb") == 0) xkb.emplace_back(id);
    }
    g_variant_unref(sources);
    names = names_from_gnome_sources(xkb);
    if (!names.empty() && g_settings_schema_has_key(schema, "xkb-options")) {
      gchar** options = g_settings_get_strv(settings, "xkb-options");
      for (gchar** o = options; o && *o; ++o) {
        if (!names.options.empty()) names.options += ',';
        names.options += *o;
      }
      g_strfreev(options);
    }
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return names;
}

KeyMapper::KeyMapper(xkb_context* ctx, xkb_keymap* keymap, xkb_state* state)
    : ctx_(ctx), keymap_(keymap), state_(state) {}

KeyMapper::~KeyMapper() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(ctx_);
}

Result<std::unique_ptr<KeyMapper>> KeyMapper::create(const XkbNames& names) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (ctx == nullptr) return Error{"无法载入键盘布局数据（xkb-data）"};
  // Errors of an unknown name are ours to report; keep them off stderr.
  xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
  const xkb_rule_names rmlvo{"evdev", names.model.empty() ? nullptr : names.model.c_str(),
                             names.layout.empty() ? nullptr : names.layout.c_str(),
                             names.variant.empty() ? nullptr : names.variant.c_str(),
                             names.options.empty() ? nullptr : names.options.c_str()};
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(ctx);
    return Error{"无法识别的键盘布局：" + format_layout(names)};
  }
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    xkb_context_unref(ctx);
    return Error{"无法识别的键盘布局：" + format_layout(names)};
  }
  return std::unique_ptr<KeyMapper>(new KeyMapper(ctx, keymap, state));
}

uint32_t KeyMapper::key_event(uint32_t evdev_code, int32_t value) {
  // X keycodes stop at 255: longer codes are not keys an X client sees either.
  uint32_t vk = 0;
  const xkb_keycode_t kc = evdev_code + 8;
  if (evdev_code > 0 && evdev_code <= 247) {
    xkb_layout_index_t layout = xkb_state_key_get_layout(state_, kc);
    if (layout == XKB_LAYOUT_INVALID) layout = 0;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, 0, &syms);
    vk = vk_for_key(evdev_code, n > 0 ? syms[0] : 0, num_lock());
  }
  if (value == 1) xkb_state_update_key(state_, kc, XKB_KEY_DOWN);
  else if (value == 0) xkb_state_update_key(state_, kc, XKB_KEY_UP);
  return vk;
}

bool KeyMapper::num_lock() const {
  return xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED) > 0;
}

void KeyMapper::set_num_lock(bool on) {
  const xkb_mod_index_t num = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_NUM);
  if (num == XKB_MOD_INVALID || num_lock() == on) return;
  xkb_mod_mask_t locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
  locked = on ? (locked | (1u << num)) : (locked & ~(1u << num));
  xkb_state_update_mask(state_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED), locked,
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_DEPRESSED),
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LATCHED),
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LOCKED));
}

void KeyMapper::set_group(uint32_t group) {
  const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap_);
  if (count == 0) return;
  const auto wanted = static_cast<xkb_layout_index_t>(group % count);
  if (xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) == wanted) return;
  // Keys held or latched keep their part; the switch replaces the locked layout.
  xkb_state_update_mask(state_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_DEPRESSED),
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LATCHED), wanted);
}

}  // namespace kittora
