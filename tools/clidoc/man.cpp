// Writes a manual page, in roff, from a program's documentation (the same
// text as its --help), or the chassis file's page from its key tables and
// the sample chassis:
//   acl_tcam_man PAGE VERSION [SAMPLE] > PAGE.SECTION
// PAGE is msgdump, acl-tcam-replay, acl_tcam_demo, acl-tcam-emud, acl-tcam-emuctl or
// acl-tcam-chassis (which takes SAMPLE, the sample chassis file).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../../daemon/src/chassis_doc.h"
#include "../../daemon/src/emud_doc.h"
#include "../../emuctl/emuctl_doc.h"
#include "../../examples/demo_doc.h"
#include "../msgdump/doc.h"
#include "../replay/doc.h"
#include "clidoc.h"

namespace {

// Text as roff reads it: hyphens as minus signs (options are typed with
// them), backslashes escaped, and no line begun with a control character.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '-') out += "\\-";
        else if (c == '\\') out += "\\e";
        else out += c;
    }
    // A line that begins with a dot or an apostrophe is a request to roff. The zero-width \& in
    // front makes it plain text: ".nf" goes out as "\&.nf". Only the first character of the whole
    // text is looked at, so a text with line breaks has to be split first, as verbatim() does.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string upper(std::string_view s) {
    std::string out;
    // Only a to z change, whatever the locale; hyphens and digits pass, so "acl-tcam-emud" gives
    // "ACL-TCAM-EMUD".
    for (char c : s) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

const char *section_title(int section) {
    switch (section) {
        case 5: return "File Formats";
        case 8: return "System Administration";
        default: return "User Commands";
    }
}

void items(std::span<const clidoc::Item> list) {
    // .TP takes the next line as the tag and what follows as its indented text, so the term and
    // the text must stay on lines of their own.
    for (const clidoc::Item &i : list) std::printf(".TP\n\\fB%s\\fR\n%s\n", roff(i.term).c_str(), roff(i.text).c_str());
}

void paragraphs(std::span<const char *const> list) {
    // The heading before the list already starts a paragraph, so .PP goes only between paragraphs.
    for (size_t i = 0; i < list.size(); ++i) std::printf("%s%s\n", i == 0 ? "" : ".PP\n", roff(list[i]).c_str());
}

// Lines as they are, in a no-fill block.
void verbatim(const std::string &text) {
    // .nf keeps the line breaks as they are until .fi, which must follow or the rest of the page
    // stays unfilled.
    std::printf(".PP\n.nf\n");
    std::istringstream in(text);
    // getline drops the newline and printf puts it back, so a text without a final newline still
    // ends its last line before .fi.
    for (std::string line; std::getline(in, line);) std::printf("%s\n", roff(line).c_str());
    std::printf(".fi\n");
}

void head(const clidoc::Page &p, const char *version) {
    // .TH has to be the first macro of the page. Its third argument, the date, stays empty, so the
    // output depends only on the documentation and the version.
    std::printf(".TH %s %d \"\" \"acl_tcam %s\" \"%s\"\n", upper(p.name).c_str(), p.section, version,
                section_title(p.section));
    std::printf(".SH NAME\n%s \\- %s\n", roff(p.name).c_str(), roff(p.purpose).c_str());
    // A page without a synopsis gets no SYNOPSIS heading, and so no --help and --version line
    // either.
    if (!p.synopsis.empty()) {
        std::printf(".SH SYNOPSIS\n");
        for (size_t i = 0; i < p.synopsis.size(); ++i) {
            // .B makes only its own line bold; the arguments on the next line are filled in after
            // the name in the normal font. .br begins a new line for each further form.
            std::printf("%s.B %s\n%s\n", i == 0 ? "" : ".br\n", p.name, roff(p.synopsis[i]).c_str());
        }
        // Added here, so a page's synopsis need not list these two. The literal does not pass
        // through roff(), which is why its hyphens are escaped by hand.
        std::printf(".br\n.B %s\n\\-\\-help | \\-\\-version\n", p.name);
    }
    std::printf(".SH DESCRIPTION\n");
    paragraphs(p.description);
}

void body(const clidoc::Page &p) {
    if (!p.options.empty()) {
        std::printf(".SH OPTIONS\n");
        for (const clidoc::Option &o : p.options) {
            // The tag must be one line, so the newline waits until the value, if there is one, has
            // been added in italics. A null value marks an option that takes none.
            std::printf(".TP\n\\fB%s\\fR", roff(o.names).c_str());
            if (o.value != nullptr) std::printf(" \\fI%s\\fR", roff(o.value).c_str());
            std::printf("\n%s\n", roff(o.help).c_str());
        }
    }
    for (const clidoc::Section &s : p.sections) {
        std::printf(".SH %s\n", s.title);
        paragraphs(s.paragraphs);
        items(s.items);
    }
}

// Separate from body() so that chassis_page() can put its keys and the sample between head() and
// tail().
void tail(const clidoc::Page &p) {
    if (!p.exits.empty()) {
        std::printf(".SH EXIT STATUS\n");
        for (const clidoc::Exit &e : p.exits) std::printf(".TP\n.B %d\n%s\n", e.code, roff(e.meaning).c_str());
    }
    if (!p.examples.empty()) {
        std::printf(".SH EXAMPLES\n");
        for (const clidoc::Example &e : p.examples) {
            std::printf(".TP\n\\fB%s\\fR\n%s\n", roff(e.command).c_str(), roff(e.what).c_str());
        }
    }
    if (!p.see_also.empty()) {
        std::printf(".SH SEE ALSO\n");
        for (size_t i = 0; i < p.see_also.size(); ++i) {
            const std::string_view ref = p.see_also[i];
            const size_t paren = ref.find('(');
            // .BR alternates bold and roman: "tshark(1)" becomes a bold "tshark" and a roman
            // "(1)". Every reference needs its parenthesis, since substr() throws when paren is
            // npos. A comma follows each one but the last.
            std::printf(".BR %s %s%s\n", roff(ref.substr(0, paren)).c_str(), std::string(ref.substr(paren)).c_str(),
                        i + 1 < p.see_also.size() ? "," : "");
        }
    }
}

std::string type_text(const chassis_doc::Key &k) {
    using chassis_doc::Type;
    switch (k.type) {
        case Type::integer: {
            auto num = [](int64_t v) {
                char buf[24];
                // 65535 is printed in decimal and 65536 as 0x10000. The comparison is signed, so
                // negative limits stay decimal. The longest result, the lowest int64_t, takes 20
                // characters and the terminating null.
                std::snprintf(buf, sizeof buf, v > 0xffff ? "0x%llx" : "%lld", static_cast<long long>(v));
                return std::string(buf);
            };
            return "integer, " + num(k.lo) + " to " + num(k.hi);
        }
        case Type::boolean: return "true or false";
        case Type::string: return "string";
        case Type::tables: return "array of tables";
        case Type::member_list: return "array of inline tables";
    }
    return "";
}

int chassis_page(const char *version, const char *sample_path) {
    namespace c = chassis_doc;
    // Without SAMPLE the pointer is null, and a stream must not be given a null path.
    std::ifstream in(sample_path != nullptr ? sample_path : "");
    // Tested before head() prints, so a failure leaves no half page on standard output.
    if (!in) {
        std::fprintf(stderr, "acl_tcam_man: cannot read the sample chassis %s\n", sample_path ? sample_path : "(none given)");
        return 1;
    }
    std::stringstream sample;
    sample << in.rdbuf();
    head(c::kPage, version);
    std::printf(".SH KEYS\n");
    for (const c::Table &t : c::kTables) {
        std::printf(".SS %s\n%s\n", t.name[0] == '\0' ? "Top level" : roff(std::string("[[") + t.name + "]]").c_str(),
                    roff(t.text).c_str());
        for (const c::Key &k : t.keys) {
            // A null fallback means that the key has no default and must be given. An integer key
            // from 0 to 8 with the fallback "4" reads "integer, 0 to 8; default 4".
            const std::string what = type_text(k) + "; " +
                                     (k.fallback == nullptr ? std::string("required") : "default " + std::string(k.fallback));
            std::printf(".TP\n\\fB%s\\fR (%s)\n%s\n", roff(k.name).c_str(), roff(what).c_str(), roff(k.text).c_str());
        }
    }
    std::printf(".SH EXAMPLE\nThe sample chassis, installed as share/acl_tcam/chassis/demo.toml: the "
                "chassis of the demo.\n");
    verbatim(sample.str());
    tail(c::kPage);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: acl_tcam_man PAGE VERSION [SAMPLE]\n");
        return 2;
    }
    const std::string_view name = argv[1];
    const char *version = argv[2];
    // Taken before the list below because this page needs the sample file and builds its middle
    // from the key tables instead of body().
    if (name == "acl-tcam-chassis") return chassis_page(version, argc > 3 ? argv[3] : nullptr);
    // A new program's page has to be added here to be found; its name is compared with PAGE letter
    // by letter.
    const clidoc::Page *pages[] = {&msgdump_doc::kPage, &demo_doc::kPage, &emud_doc::kPage, &emuctl_doc::kPage,
                                   &replay_doc::kPage};
    for (const clidoc::Page *p : pages) {
        if (name != p->name) continue;
        head(*p, version);
        body(*p);
        tail(*p);
        return 0;
    }
    std::fprintf(stderr, "acl_tcam_man: no page %s\n", argv[1]);
    return 2;
}
