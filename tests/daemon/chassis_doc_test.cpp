// The chassis file's manual page against its reader: every key the page
// lists has the type and the limits the reader holds a file to, and every
// key the reader takes is on the page.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "chassis_doc.h"
#include "chassis_file.h"

namespace {

using chassis_doc::Type;

// The text without its lines that begin "key = ".  (No std::regex here: g++
// 12 warns about its own headers in the sanitizer builds.)
std::string without_key(const std::string &text, const std::string &key) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.rfind(key + " = ", 0) != 0) out += line;
        at = end;
    }
    return out;
}

// The least file that has a table of `table` (its required keys at good
// values), with `key = value` in that table in place of the key's own line
// (or, when `absent`, without the key).
std::string file_with(const std::string &table, const std::string &key, const std::string &value,
                      bool absent = false) {
    struct Base {
        const char *table, *before, *own;
    };
    static const Base bases[] = {
        {"", "", ""},
        {"linecard", "", "[[linecard]]\nslot = 0\ncard_id = 5\n"},
        {"linecard.region", "[[linecard]]\nslot = 0\ncard_id = 5\n", "[[linecard.region]]\ninstance = 0\nregion = 1\n"},
        {"module", "", "[[module]]\nslot = 9\ncard_id = 1\n"},
        {"interface", "", "[[interface]]\nif_index = 1\ntype = 1\nslot = 0\n"},
        {"port_channel", "", "[[port_channel]]\nif_index = 4\n"},
        {"vfc", "", "[[vfc]]\nif_index = 5\n"},
        {"path", "", "[[path]]\npath_index = 1\nif_index = 1\n"},
    };
    for (const Base &b : bases) {
        if (table != b.table) continue;
        std::string own = without_key(b.own, key);
        const size_t head = own.find('\n');
        if (!absent) own.insert(head == std::string::npos ? 0 : head + 1, key + " = " + value + "\n");
        // A chassis needs a linecard: the other tables' files get one after
        // their own (unless the key tried is the linecard array itself).
        const bool needs_linecard = table.rfind("linecard", 0) != 0 && key != "linecard";
        return std::string(b.before) + own + (needs_linecard ? "[[linecard]]\nslot = 0\ncard_id = 5\n" : "");
    }
    ADD_FAILURE() << "no base file for table " << table;
    return {};
}

// The reader's name of the first such table: "linecard[0].region[0]".
std::string where(const std::string &table) {
    if (table.empty()) return "";
    if (table == "linecard.region") return "linecard[0].region[0]";
    return table + "[0]";
}

std::string refusal(const std::string &text) {
    std::string error;
    const auto c = emud::read_chassis_text(text, "t.toml", &error);
    return c ? std::string() : error;
}

TEST(ChassisPage, EveryIntegerKeyHasTheLimitsThePageGives) {
    size_t checked = 0;
    for (const chassis_doc::Table &t : chassis_doc::kTables) {
        for (const chassis_doc::Key &k : t.keys) {
            if (k.type != Type::integer) continue;
            const std::string name = where(t.name) + "." + k.name;
            const std::string range = " is out of range (" + std::to_string(k.lo) + " to " + std::to_string(k.hi) + ")";
            for (const int64_t v : {k.lo - 1, k.hi + 1}) {
                const std::string e = refusal(file_with(t.name, k.name, std::to_string(v)));
                EXPECT_NE(e.find(name + ": " + std::to_string(v) + range), std::string::npos) << name << " = " << v << ": " << e;
            }
            // Both limits are taken (where the value breaks no other rule:
            // the top node is a group node, refused as a linecard's).
            for (const int64_t v : {k.lo, k.hi}) {
                const std::string e = refusal(file_with(t.name, k.name, std::to_string(v)));
                EXPECT_EQ(e.find("out of range"), std::string::npos) << name << " = " << v << ": " << e;
            }
            const std::string e = refusal(file_with(t.name, k.name, "\"x\""));
            EXPECT_NE(e.find(name + ": not an integer"), std::string::npos) << name << ": " << e;
            ++checked;
        }
    }
    EXPECT_GT(checked, 25u);
}

TEST(ChassisPage, OtherTypesAndRequiredKeysAreAsThePageSays) {
    for (const chassis_doc::Table &t : chassis_doc::kTables) {
        for (const chassis_doc::Key &k : t.keys) {
            const std::string name = t.name[0] == '\0' ? k.name : where(t.name) + "." + k.name;
            std::string e;
            switch (k.type) {
                case Type::boolean:
                    e = refusal(file_with(t.name, k.name, "1"));
                    EXPECT_NE(e.find(name + ": not true or false"), std::string::npos) << name << ": " << e;
                    EXPECT_EQ(refusal(file_with(t.name, k.name, "false")), "") << name;
                    break;
                case Type::string:
                    e = refusal(file_with(t.name, k.name, "1"));
                    EXPECT_NE(e.find(name + ": not a string"), std::string::npos) << name << ": " << e;
                    break;
                case Type::tables:
                case Type::member_list:
                    e = refusal(file_with(t.name, k.name, "1"));
                    EXPECT_NE(e.find(name + ": not an array of tables"), std::string::npos) << name << ": " << e;
                    break;
                case Type::integer:
                    break;
            }
            // A key the page calls required is missed when absent; the
            // others are not.
            if (t.name[0] == '\0') continue;
            e = refusal(file_with(t.name, k.name, "0", true));
            if (k.fallback == nullptr) {
                EXPECT_NE(e.find(name + ": missing"), std::string::npos) << name << ": " << e;
            } else {
                EXPECT_EQ(e.find(name + ": missing"), std::string::npos) << name << ": " << e;
            }
        }
    }
}

// Every key named in the reader's lists of known keys is a key of the page.
TEST(ChassisPage, EveryKeyTheReaderTakesIsOnThePage) {
    std::ifstream in(ACL_CHASSIS_READER_SOURCE);
    ASSERT_TRUE(in) << ACL_CHASSIS_READER_SOURCE;
    std::stringstream src;
    src << in.rdbuf();
    const std::string text = src.str();
    std::set<std::string> documented = {"if_index", "member_byte"};  // of members and bindings
    for (const chassis_doc::Table &t : chassis_doc::kTables) {
        for (const chassis_doc::Key &k : t.keys) documented.insert(k.name);
    }
    size_t lists = 0, keys = 0;
    for (size_t at = text.find("rd.only("); at != std::string::npos; at = text.find("rd.only(", at + 1), ++lists) {
        const size_t open = text.find('{', at), close = text.find('}', open);
        ASSERT_NE(close, std::string::npos);
        const std::string list = text.substr(open + 1, close - open - 1);
        for (size_t q = list.find('"'); q != std::string::npos; q = list.find('"', q + 1), ++keys) {
            const size_t end = list.find('"', q + 1);
            ASSERT_NE(end, std::string::npos);
            const std::string key = list.substr(q + 1, end - q - 1);
            EXPECT_TRUE(documented.contains(key)) << "the reader takes " << key << ", the page does not list it";
            q = end;
        }
    }
    EXPECT_GE(lists, 8u);
    EXPECT_GT(keys, 30u);
}

}  // namespace
