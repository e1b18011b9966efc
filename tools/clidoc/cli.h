// A command line parsed by CLI11 against the program's documentation
// (clidoc.h): --help prints the documentation, --version the one version
// line, and a usage error goes to standard error as
//   NAME: what was refused
//   Try 'NAME --help' for more information.
// with exit status 2.  An option or subcommand given to the parser that the
// documentation does not describe stops the program (status 70) before
// anything is parsed, so that --help and the manual page cannot leave out
// what the program takes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clidoc.h"

namespace clidoc {

// Exit status of a program whose parser takes what its documentation does
// not describe (EX_SOFTWARE).
inline constexpr int kUndocumented = 70;

// Writes "NAME: why" and the hint to standard error; returns 2.
inline int usage_error(const Page &p, std::string_view why) {
    std::fprintf(stderr, "%s: %.*s\nTry '%s --help' for more information.\n", p.name, static_cast<int>(why.size()),
                 why.data(), p.name);
    return 2;
}

namespace detail {

// Whether `word` is a whole word of a documented item's term (a subcommand).
inline bool documented_command(const Page &p, const std::string &word) {
    for (const Section &s : p.sections) {
        if (s.help_title == nullptr) continue;
        for (const Item &i : s.items) {
            const std::string_view t = i.term;
            for (size_t at = t.find(word); at != std::string_view::npos; at = t.find(word, at + 1)) {
                const size_t end = at + word.size();
                if ((at == 0 || t[at - 1] == ' ') && (end == t.size() || t[end] == ' ')) return true;
            }
        }
    }
    return false;
}

inline std::string undocumented(const CLI::App &app, const Page &p) {
    for (const CLI::Option *o : app.get_options()) {
        for (const std::string &n : o->get_lnames()) {
            if (!documented(p, "--" + n)) return "option --" + n;
        }
        for (const std::string &n : o->get_snames()) {
            if (!documented(p, "-" + n)) return "option -" + n;
        }
    }
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        if (!documented_command(p, sub->get_name())) return "command " + sub->get_name();
        std::string u = undocumented(*sub, p);
        if (!u.empty()) return u;
    }
    return {};
}

// What a parse error refused, in words that name it.  An argument the
// parser did not take at all comes first: it is the likeliest cause of what
// else went wrong (a value taken for a missing option, say).
inline std::string refused(const CLI::ParseError &e, const CLI::App &app) {
    const std::vector<std::string> extra = app.remaining(true);
    if (!extra.empty()) {
        const std::string &x = extra.front();
        if (x.size() > 1 && x[0] == '-') return "unrecognised option '" + x + "'";
        return "unexpected argument '" + x + "'";
    }
    std::string what = e.what();
    // CLI11's "--kind: 1 required TEXT missing": the option wants a value.
    const size_t colon = what.find(": ");
    if (e.get_name() == "ArgumentMismatch" && colon != std::string::npos && what.find(" required ") != std::string::npos) {
        return "option '" + what.substr(0, colon) + "' needs a value";
    }
    // CLI11's "Could not convert: --allow-uid = abc".
    const std::string convert = "Could not convert: ";
    if (e.get_name() == "ConversionError" && what.rfind(convert, 0) == 0 && what.find(" = ") != std::string::npos) {
        const size_t eq = what.find(" = ");
        return "option '" + what.substr(convert.size(), eq - convert.size()) + "' does not take '" + what.substr(eq + 3) +
               "'";
    }
    if (e.get_name() == "RequiredError") {
        if (what == "A subcommand is required") {
            // The innermost command given, and the ones it takes.
            const CLI::App *at = &app;
            for (auto parsed = at->get_subcommands(); !parsed.empty(); parsed = at->get_subcommands()) {
                at = parsed.front();
            }
            std::string names;
            for (const CLI::App *sub : at->get_subcommands([](const CLI::App *) { return true; })) {
                names += (names.empty() ? "" : ", ") + sub->get_name();
            }
            return (at == &app ? std::string() : at->get_name() + ": ") + "a command is required (" + names + ")";
        }
        const std::string suffix = " is required";
        if (what.size() > suffix.size() && what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string name = what.substr(0, what.size() - suffix.size());
            return (name[0] == '-' ? "option '" + name + "'" : "argument " + name) + suffix;
        }
    }
    return what;
}

}  // namespace detail

// Sets up --help and --version, checks that every option and subcommand is
// documented, and parses.  A value when the program is to exit with it: 0
// after --help or --version, 2 after a usage error, 70 for an undocumented
// option.
inline std::optional<int> parse(CLI::App &app, const Page &p, std::string_view version, int argc, char **argv) {
    app.name(p.name);
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", version_line(p, version));
    const std::string u = detail::undocumented(app, p);
    if (!u.empty()) {
        std::fprintf(stderr, "%s: %s is not documented\n", p.name, u.c_str());
        return kUndocumented;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(help_text(p).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp &) {
        std::fputs(help_text(p).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        return usage_error(p, detail::refused(e, app));
    }
    return std::nullopt;
}

}  // namespace clidoc
