// DumpStore: the whole content of a mapping store as one readable text, so that a test compares
// a store with one expected text, and a fuzzer a store with itself at another time. Only the
// records' content is shown: the name indices are how the store finds records, not what it
// holds. Needs nothing of the test framework, so that the fuzz harnesses share it.
//
// One line per record, indented by its depth, in the store's order:
//
//   revision 'V1'
//     class 'A' -> 'B' superclasses 'S' 'T'
//       route 'r' -> 's' of class 'C'
//         option 'o' -> 'p'
//       scripts 'Run'
//       duplicate route 'r' -> 't'
//     enum 'E' -> 'F'
//       option 'x' -> 'y'
//     duplicate class 'A' -> 'C'
//     duplicate enum 'E' -> 'G'
//
// "superclasses", "of class" and the scripts line stand only where there is something to show.
// DumpStoreWithOrigins adds each record's known origin, file:line, at the end of its line:
//
//   revision 'V1' @0:1
//     class 'A' -> 'B' @0:2
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/revision_mapping.h"

namespace tq::test {

namespace dump_detail {

inline void AppendHex(std::string& text, std::uint32_t value, int digits) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text += kDigits[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

inline void AppendUtf8(std::string& text, std::uint32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

constexpr bool IsHighSurrogate(std::uint32_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool IsLowSurrogate(std::uint32_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace dump_detail

// A name in apostrophes, in UTF-8, or <absent>: an absent name never reads like an empty one
// (''). Apostrophes and backslashes are escaped with a backslash, control characters written
// \xNN and lone surrogates \uNNNN, so that two different names never read the same; the
// platform's own conversion would turn every lone surrogate into the same U+FFFD.
inline void AppendDumpedName(std::string& text, const CNameString& name) {
    using dump_detail::IsHighSurrogate;
    using dump_detail::IsLowSurrogate;
    if (name.IsAbsent()) {
        text += "<absent>";
        return;
    }
    const OleStringView units = name.View();
    text += '\'';
    for (std::size_t index = 0; index < units.size(); ++index) {
        const auto unit = static_cast<std::uint32_t>(units[index]);
        if (unit == '\'' || unit == '\\') {
            text += '\\';
            text += static_cast<char>(unit);
        } else if (unit < 0x20 || unit == 0x7F) {
            text += "\\x";
            dump_detail::AppendHex(text, unit, 2);
        } else if (IsHighSurrogate(unit) && index + 1 < units.size() &&
                   IsLowSurrogate(static_cast<std::uint32_t>(units[index + 1]))) {
            const auto low = static_cast<std::uint32_t>(units[index + 1]);
            dump_detail::AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++index;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            text += "\\u";
            dump_detail::AppendHex(text, unit, 4);
        } else {
            dump_detail::AppendUtf8(text, unit);
        }
    }
    text += '\'';
}

namespace dump_detail {

struct DumpStyle {
    bool WithOrigins = false;
};

inline void AppendOrigin(std::string& text, const SourceOrigin& origin, const DumpStyle& style) {
    if (style.WithOrigins && origin.IsKnown()) {
        text += " @" + std::to_string(origin.File) + ":" + std::to_string(origin.Line);
    }
}

inline void AppendLine(std::string& text, std::size_t depth, std::string_view label,
                       const CNameString& name, const CNameString& maps_to) {
    text.append(depth * 2, ' ');
    text += label;
    text += ' ';
    AppendDumpedName(text, name);
    text += " -> ";
    AppendDumpedName(text, maps_to);
}

inline void AppendNames(std::string& text, const CNameList& names) {
    for (const CNameString& name : names) {
        text += ' ';
        AppendDumpedName(text, name);
    }
}

inline void AppendOptions(std::string& text, std::size_t depth,
                          const std::vector<COptionMapping>& options, const DumpStyle& style) {
    for (const COptionMapping& option : options) {
        AppendLine(text, depth, "option", option.Option, option.MapsTo);
        AppendOrigin(text, option.Origin, style);
        text += '\n';
    }
}

inline void AppendRoutes(std::string& text, std::string_view label,
                         const std::vector<CRouteMapping>& routes, const DumpStyle& style) {
    for (const CRouteMapping& route : routes) {
        AppendLine(text, 2, label, route.Route, route.MapsTo);
        if (route.OfClass.IsPresent()) {
            text += " of class ";
            AppendDumpedName(text, route.OfClass);
        }
        AppendOrigin(text, route.Origin, style);
        text += '\n';
        AppendOptions(text, 3, route.OptionMappings, style);
    }
}

inline void AppendClasses(std::string& text, std::string_view label,
                          const std::vector<CClassMapping>& classes, const DumpStyle& style) {
    for (const CClassMapping& mapping : classes) {
        AppendLine(text, 1, label, mapping.ClassName, mapping.MapsTo);
        if (mapping.SuperClasses.Count() > 0) {
            text += " superclasses";
            AppendNames(text, mapping.SuperClasses);
        }
        AppendOrigin(text, mapping.Origin, style);
        text += '\n';
        AppendRoutes(text, "route", mapping.RouteMappings, style);
        if (mapping.Scripts.Count() > 0) {
            text += "    scripts";
            AppendNames(text, mapping.Scripts);
            text += '\n';
        }
        AppendRoutes(text, "duplicate route", mapping.DuplicateRouteMappings, style);
    }
}

inline void AppendEnums(std::string& text, std::string_view label,
                        const std::vector<CEnumMapping>& enums, const DumpStyle& style) {
    for (const CEnumMapping& mapping : enums) {
        AppendLine(text, 1, label, mapping.EnumName, mapping.MapsTo);
        AppendOrigin(text, mapping.Origin, style);
        text += '\n';
        AppendOptions(text, 2, mapping.OptionMappings, style);
    }
}

}  // namespace dump_detail

namespace dump_detail {

inline std::string Dump(const CRevisionStore& store, const DumpStyle& style) {
    std::string text;
    for (const CRevisionMapping& revision : store) {
        text += "revision ";
        AppendDumpedName(text, revision.VersionName);
        AppendOrigin(text, revision.Origin, style);
        text += '\n';
        AppendClasses(text, "class", revision.ClassMappings, style);
        AppendEnums(text, "enum", revision.EnumMappings, style);
        AppendClasses(text, "duplicate class", revision.DuplicateClassMappings, style);
        AppendEnums(text, "duplicate enum", revision.DuplicateEnumMappings, style);
    }
    return text;
}

}  // namespace dump_detail

// Every revision with every record and every field of each; "" for an empty store.
inline std::string DumpStore(const CRevisionStore& store) {
    return dump_detail::Dump(store, dump_detail::DumpStyle{});
}

// The same with every record's known origin.
inline std::string DumpStoreWithOrigins(const CRevisionStore& store) {
    return dump_detail::Dump(store, dump_detail::DumpStyle{true});
}

}  // namespace tq::test
