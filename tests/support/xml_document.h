// A strict reader of the XML the programs write (SVG): elements, attributes,
// character data, comments and a prolog; no DTD. It refuses what an XML
// parser refuses in such documents (unbalanced or crossed tags, an attribute
// twice or unquoted, a bare & or <, an unknown entity, bytes that are not
// UTF-8, control characters), so a test can hold a document to being
// well-formed and then look into its tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace verrin_test {

// One node of the parsed tree. Children are held by value, so an element owns its whole subtree,
// and pointers to nodes last only while the tree stays alive and unchanged.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // values with their entities replaced
    std::vector<XmlElement> children;
    // Runs on both sides of a child are joined: x, a child, then y gives "xy".
    std::string text;  // the character data directly inside, entities replaced

    const std::string& attribute(const std::string& key) const {
        // Static, so that the reference returned for a missing key stays valid. A missing
        // attribute and an empty one look the same here; ask attributes itself to tell them apart.
        static const std::string none;
        const auto it = attributes.find(key);
        return it == attributes.end() ? none : it->second;
    }
    // Whether the class attribute holds word among its words.
    bool hasClass(std::string_view word) const {
        // Only the space character separates words. For "dot flagged" the words end at 3 and 11,
        // then start becomes 12 and the loop stops.
        const std::string& c = attribute("class");
        std::size_t start = 0;
        while (start <= c.size()) {
            std::size_t end = c.find(' ', start);
            if (end == std::string::npos) end = c.size();
            if (std::string_view(c).substr(start, end - start) == word) return true;
            start = end + 1;
        }
        return false;
    }
    // Every element below this one (not itself) for which match holds, in
    // document order.
    std::vector<const XmlElement*> findAll(
        const std::function<bool(const XmlElement&)>& match) const {
        // The pointers lead into this tree, so it must outlive them. A match is listed before the
        // matches inside it.
        std::vector<const XmlElement*> found;
        for (const XmlElement& child : children) {
            if (match(child)) found.push_back(&child);
            for (const XmlElement* e : child.findAll(match)) found.push_back(e);
        }
        return found;
    }
    // All text inside, this element's and its descendants', in order.
    std::string allText() const {
        // This element's own character data comes first in one piece, then each child's: x, a
        // child holding y, then z gives "xzy".
        std::string out = text;
        for (const XmlElement& child : children) out += child.allText();
        return out;
    }
};

namespace xml_detail {

// Recursive descent over the text with one cursor, i_. Each parsing method starts at i_ and leaves
// it just past what it took; on a fault it sets error and returns false, which callers pass
// straight up, so the first fault is the one reported. The text is only viewed and must outlive
// the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    bool document(XmlElement& root, std::string& error) {
        // Checks every byte before any parsing, so the methods after it can copy bytes without
        // looking at their encoding. It moves i_ only to mark a fault.
        if (!characters(error)) return false;
        skipSpace();
        if (s_.substr(i_, 5) == "<?xml") {
            const std::size_t end = s_.find("?>", i_);
            if (end == std::string_view::npos) return fail("unterminated prolog", error);
            i_ = end + 2;
        }
        if (!misc(error)) return false;
        // A DOCTYPE gets as far as this call and fails in name(), because '!' cannot start a name.
        if (!element(root, error)) return false;
        if (!misc(error)) return false;
        if (i_ != s_.size()) return fail("content after the root element", error);
        return true;
    }

private:
    // Returns false so that callers can write return fail(...). The position comes from i_, so i_
    // must stand at the fault when this is called.
    bool fail(const std::string& why, std::string& error) {
        error = why + " at byte " + std::to_string(i_);
        return false;
    }

    // Well-formed UTF-8, and no control character but tab, LF and CR.
    bool characters(std::string& error) {
        for (std::size_t k = 0; k < s_.size();) {
            const auto c = static_cast<unsigned char>(s_[k]);
            int extra = 0;
            std::uint32_t cp = 0;
            if (c < 0x80) {
                cp = c;
            } else if ((c & 0xE0) == 0xC0) {
                extra = 1;
                cp = c & 0x1F;
            } else if ((c & 0xF0) == 0xE0) {
                extra = 2;
                cp = c & 0x0F;
            } else if ((c & 0xF8) == 0xF0) {
                extra = 3;
                cp = c & 0x07;
            } else {
                i_ = k;
                return fail("a byte that is not UTF-8", error);
            }
            for (int n = 1; n <= extra; ++n) {
                // The length is tested first, so a sequence cut off by the end of the text is
                // refused and not read past.
                if (k + n >= s_.size() || (static_cast<unsigned char>(s_[k + n]) & 0xC0) != 0x80) {
                    i_ = k;
                    return fail("a byte that is not UTF-8", error);
                }
                cp = (cp << 6) | (static_cast<unsigned char>(s_[k + n]) & 0x3F);
            }
            // A code point written in more bytes than it needs: C0 AF decodes to 0x2F, which is
            // below 0x80 and so refused.
            const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
                                  (extra == 3 && cp < 0x10000);
            const bool control = cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D;
            // The upper limit matters here because the lead byte test lets F4 90 and F5 to F7
            // through, which decode above 0x10FFFF.
            if (overlong || control || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
                cp == 0xFFFF || cp > 0x10FFFF) {
                i_ = k;
                return fail("a character XML does not take", error);
            }
            k += static_cast<std::size_t>(extra) + 1;
        }
        return true;
    }

    void skipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }

    // Blanks and comments between the prolog, the root and the end.
    bool misc(std::string& error) {
        for (;;) {
            skipSpace();
            if (s_.substr(i_, 4) != "<!--") return true;
            if (!comment(error)) return false;
        }
    }

    bool comment(std::string& error) {
        // The search starts after the four opening characters, so that their dashes cannot count
        // as part of the closing mark.
        const std::size_t end = s_.find("-->", i_ + 4);
        if (end == std::string_view::npos) return fail("unterminated comment", error);
        if (s_.substr(i_ + 4, end - i_ - 4).find("--") != std::string_view::npos)
            return fail("-- inside a comment", error);
        i_ = end + 3;
        return true;
    }

    // Names are held to ASCII; a letter outside it ends or refuses a name, though it is accepted
    // in text and attribute values.
    static bool nameStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    static bool nameChar(char c) {
        return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool name(std::string& out, std::string& error) {
        if (i_ >= s_.size() || !nameStart(s_[i_])) return fail("a name expected", error);
        const std::size_t start = i_;
        while (i_ < s_.size() && nameChar(s_[i_])) ++i_;
        out = std::string(s_.substr(start, i_ - start));
        return true;
    }

    // An entity reference at i_ ('&'), appended decoded to out.
    bool reference(std::string& out, std::string& error) {
        const std::size_t end = s_.find(';', i_);
        // At most nine characters may stand between & and the semicolon. The longest unpadded
        // references, such as #x10FFFF, need eight; the limit keeps a semicolon far along in the
        // text from being paired with a bare &.
        if (end == std::string_view::npos || end - i_ > 10) return fail("a bare &", error);
        const std::string_view ref = s_.substr(i_ + 1, end - i_ - 1);
        static const std::map<std::string_view, char> named = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (const auto it = named.find(ref); it != named.end()) {
            out += it->second;
        } else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return fail("an empty character reference", error);
            std::uint32_t cp = 0;
            for (char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9') v = d - '0';
                if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                if (v < 0) return fail("a bad character reference", error);
                cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(v);
                // Tested after each digit, not at the end: cp is then at most 0x10FFFF before the
                // next multiplication, so 32 bits cannot overflow however many digits follow.
                if (cp > 0x10FFFF) return fail("a character reference out of range", error);
            }
            // The same exclusions as in characters(), which saw only the reference's ASCII
            // spelling and not the character it stands for.
            if ((cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
                return fail("a character reference XML does not take", error);
            }
            // As UTF-8.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        } else {
            return fail("an unknown entity &" + std::string(ref) + ";", error);
        }
        // Continues after the semicolon, so the decoded character is not scanned again: an escaped
        // & followed by "lt;" stays as those four characters.
        i_ = end + 1;
        return true;
    }

    // Reads one element from its '<' through its end tag, calling itself for each child, so the
    // stack grows with the nesting depth. After a failure e holds whatever had been read so far.
    bool element(XmlElement& e, std::string& error) {
        if (i_ >= s_.size() || s_[i_] != '<') return fail("an element expected", error);
        ++i_;
        if (!name(e.name, error)) return false;
        for (;;) {
            // Where the tag name or the last attribute's closing quote ended. If skipSpace() does
            // not move from here, two items touch, as in a="1"b="2". That is tested only after
            // both tag endings, which need no blank before them.
            const std::size_t before = i_;
            skipSpace();
            if (i_ >= s_.size()) return fail("unterminated tag", error);
            if (s_.substr(i_, 2) == "/>") {
                i_ += 2;
                return true;
            }
            if (s_[i_] == '>') {
                ++i_;
                break;
            }
            if (before == i_) return fail("no blank before an attribute", error);
            std::string key;
            if (!name(key, error)) return false;
            skipSpace();
            if (i_ >= s_.size() || s_[i_] != '=') return fail("= expected", error);
            ++i_;
            skipSpace();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) {
                return fail("an unquoted attribute value", error);
            }
            // Remembered so that the other kind of quote can stand inside the value.
            const char quote = s_[i_++];
            std::string value;
            while (i_ < s_.size() && s_[i_] != quote) {
                if (s_[i_] == '<') return fail("< in an attribute value", error);
                if (s_[i_] == '&') {
                    if (!reference(value, error)) return false;
                } else {
                    value += s_[i_++];
                }
            }
            if (i_ >= s_.size()) return fail("unterminated attribute value", error);
            ++i_;
            // emplace() inserts nothing when the key is already there and reports it, which is how
            // a repeated attribute is found.
            if (!e.attributes.emplace(key, value).second) {
                return fail("attribute " + key + " given twice", error);
            }
        }
        // Content up to the matching end tag.
        for (;;) {
            if (i_ >= s_.size()) return fail("no end tag for <" + e.name + ">", error);
            // End tags and comments also begin with '<', so both must be tested before the branch
            // that opens a child. CDATA sections and processing instructions do fall into that
            // branch and fail in name().
            if (s_.substr(i_, 2) == "</") {
                i_ += 2;
                std::string closing;
                if (!name(closing, error)) return false;
                skipSpace();
                // Each call accepts only its own name, which is what refuses crossed tags.
                if (closing != e.name) {
                    return fail("</" + closing + "> closes <" + e.name + ">", error);
                }
                if (i_ >= s_.size() || s_[i_] != '>') return fail("> expected", error);
                ++i_;
                return true;
            }
            if (s_.substr(i_, 4) == "<!--") {
                if (!comment(error)) return false;
            } else if (s_[i_] == '<') {
                // Added first and filled in place. The reference stays good because the nested
                // call adds only to the child's own vectors, never to this one.
                e.children.emplace_back();
                if (!element(e.children.back(), error)) return false;
            } else if (s_[i_] == '&') {
                if (!reference(e.text, error)) return false;
            } else {
                if (s_.substr(i_, 3) == "]]>") return fail("]]> in character data", error);
                e.text += s_[i_++];
            }
        }
    }

    std::string_view s_;
    // Next unread byte. It may equal s_.size() but never exceed it, since substr() throws beyond
    // the end.
    std::size_t i_ = 0;
};

}  // namespace xml_detail

// Parses a whole document; false with the first fault and where it is.
inline bool parseXml(std::string_view text, XmlElement& root, std::string& error) {
    // Clears what an earlier parse left, since element() only adds: old children would stay in the
    // tree and old attributes would be taken for repeated ones.
    root = XmlElement{};
    return xml_detail::Reader(text).document(root, error);
}

}  // namespace verrin_test
