// Writes the manual page acl-tcam-replay(1), in roff, from its documentation
// (doc.h, the same text as acl-tcam-replay --help).
//   acl_replay_man VERSION > acl-tcam-replay.1
#include <cstdio>
#include <string>
#include <string_view>

#include "doc.h"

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
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    namespace d = replay_doc;
    const char *version = argc > 1 ? argv[1] : "";
    std::string name = d::kName, upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::printf(".TH %s 1 \"\" \"acl_tcam %s\" \"User Commands\"\n", upper.c_str(), version);
    std::printf(".SH NAME\n%s \\- %s\n", name.c_str(), roff(d::kPurpose).c_str());
    std::printf(".SH SYNOPSIS\n.B %s\n%s\n", name.c_str(), roff(d::kSynopsis).c_str());
    std::printf(".SH DESCRIPTION\n");
    for (size_t i = 0; i < std::size(d::kDescription); ++i) {
        std::printf("%s%s\n", i == 0 ? "" : ".PP\n", roff(d::kDescription[i]).c_str());
    }
    std::printf(".SH OPTIONS\n");
    for (const d::Option &o : d::kOptions) {
        std::printf(".TP\n\\fB%s\\fR", roff(o.names).c_str());
        if (o.value != nullptr) std::printf(" \\fI%s\\fR", roff(o.value).c_str());
        std::printf("\n%s\n", roff(o.help).c_str());
    }
    std::printf(".SH EXIT STATUS\n");
    for (const d::Exit &e : d::kExit) std::printf(".TP\n.B %d\n%s\n", e.code, roff(e.meaning).c_str());
    std::printf(".SH EXAMPLES\n");
    for (const d::Example &e : d::kExamples) {
        std::printf(".TP\n\\fB%s\\fR\n%s\n", roff(e.command).c_str(), roff(e.what).c_str());
    }
    std::printf(".SH SEE ALSO\n.BR msgdump (1),\n.BR acl\\-tcam\\-emud (1),\n.BR acl\\-tcam\\-emuctl (1)\n");
    return 0;
}
