// A program's documentation, written once: the program prints it as its
// --help and the manual page generator (man.cpp) writes it as the program's
// manual page, so that the two say the same.  Texts are plain sentences;
// option names and values are written as the user types them.
#pragma once

#include <cctype>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace clidoc {

struct Option {
    const char *names;  // "--node", or "-h, --help"
    const char *value;  // the value's name, or nullptr for a flag
    const char *help;
};

// A term and what it means: a subcommand ("fault NODE refuse [ERRNO
// [COUNT]]"), a signal, a file, a key of a file.
struct Item {
    const char *term;
    const char *text;
};

// A section of its own (COMMANDS, SIGNALS, FILES ...): paragraphs, then
// items.  help_title names it in --help ("Commands"); nullptr keeps it to the
// manual page.
struct Section {
    const char *title;       // the manual page's heading, in capitals
    const char *help_title;  // or nullptr
    std::span<const char *const> paragraphs;
    std::span<const Item> items;
};

struct Exit {
    int code;
    const char *meaning;
};

struct Example {
    const char *command;
    const char *what;
};

struct Page {
    const char *name;
    int section;          // 1 user commands, 5 file formats, 8 system programs
    const char *purpose;  // a phrase in lower case: "print a capture of ..."
    std::span<const char *const> synopsis;  // the arguments, one line per form
    std::span<const char *const> description;
    std::span<const Option> options;
    std::span<const Section> sections;  // after OPTIONS, in order
    std::span<const Exit> exits;
    std::span<const Example> examples;
    std::span<const char *const> see_also;  // "msgdump(1)"
};

// Lines of at most width columns, each begun with indent spaces.
inline std::string wrap(std::string_view text, size_t indent, size_t width = 79) {
    std::string out, line(indent, ' ');
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const std::string_view word =
            text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > indent) line += ' ';
        line += word;
        at = space == std::string_view::npos ? text.size() : space + 1;
    }
    if (line.size() > indent) out += line + "\n";
    return out;
}

// "  term" and its text wrapped beside it from column 26, two spaces at
// least between them (below it when the term is longer).
inline std::string tagged(const std::string &term, std::string_view text) {
    constexpr size_t kColumn = 26;
    std::string head = "  " + term;
    const std::string body = wrap(text, kColumn);
    if (head.size() + 2 <= kColumn) {
        head.append(kColumn - head.size(), ' ');
        return head + body.substr(kColumn);
    }
    return head + "\n" + body;
}

// What --help prints: usage, purpose, description, options, the sections
// with a help title, exit statuses.
inline std::string help_text(const Page &p) {
    std::string out;
    for (size_t i = 0; i < p.synopsis.size(); ++i) {
        out += std::string(i == 0 ? "Usage: " : "   or: ") + p.name + " " + p.synopsis[i] + "\n";
    }
    std::string purpose = p.purpose;
    if (!purpose.empty()) purpose[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(purpose[0])));
    out += wrap(purpose + ".", 0);
    for (const char *para : p.description) out += "\n" + wrap(para, 0);
    if (!p.options.empty()) {
        out += "\nOptions:\n";
        for (const Option &o : p.options) {
            out += tagged(std::string(o.names) + (o.value != nullptr ? std::string(" ") + o.value : ""), o.help);
        }
    }
    for (const Section &s : p.sections) {
        if (s.help_title == nullptr) continue;
        out += std::string("\n") + s.help_title + ":\n";
        for (const char *para : s.paragraphs) out += wrap(para, 2) + "\n";
        for (const Item &i : s.items) out += tagged(i.term, i.text);
    }
    if (!p.exits.empty()) {
        out += "\nExit status:\n";
        for (const Exit &e : p.exits) {
            const std::string body = wrap(e.meaning, 6);
            out += "  " + std::to_string(e.code) + std::string(4 - std::to_string(e.code).size(), ' ') +
                   body.substr(6);
        }
    }
    return out;
}

// Whether `name` ("--node", "-h") is one of the names of a documented option,
// or appears as an option in the term of a documented item of a section
// that --help shows (a subcommand's own options).
inline bool documented(const Page &p, std::string_view name) {
    auto in = [&](std::string_view names) {
        for (size_t at = names.find(name); at != std::string_view::npos; at = names.find(name, at + 1)) {
            const size_t end = at + name.size();
            const bool starts = at == 0 || names[at - 1] == ' ' || names[at - 1] == '[' || names[at - 1] == '|';
            const bool ends = end == names.size() || names[end] == ',' || names[end] == ' ' ||
                              names[end] == ']' || names[end] == '=' || names[end] == '|';
            if (starts && ends) return true;
        }
        return false;
    };
    for (const Option &o : p.options) {
        if (in(o.names)) return true;
    }
    for (const Section &s : p.sections) {
        if (s.help_title == nullptr) continue;
        for (const Item &i : s.items) {
            if (in(i.term)) return true;
        }
    }
    return false;
}

// The version line every program prints: "NAME (acl_tcam) X.Y.Z".
inline std::string version_line(const Page &p, std::string_view version) {
    return std::string(p.name) + " (acl_tcam) " + std::string(version);
}

}  // namespace clidoc
