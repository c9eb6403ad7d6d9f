// Reading a SPICE file into logical lines: encodings, comments, continuation
// lines, .control blocks, .include and .lib, .end, and the bounds of all of it.
#include "reading/spice_lines.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <dirent.h>
#include <sys/stat.h>

namespace spice {

namespace {

// Deep enough for any real library tree, shallow enough to stop a file that includes itself.
constexpr int maxdepth = 20;
// Far past real decks and their libraries; a bound on what a file that never
// ends, or a tree of files that include each other twice, can make us read.
constexpr std::size_t maxline = std::size_t{1} << 20;
constexpr std::size_t maxbytes = std::size_t{128} << 20;
constexpr long maxlines = 4000000;
constexpr long maxopenings = 1000;

// What all the files of one deck have taken so far, and where its includes may be.
struct budget {
    std::size_t bytes = 0;
    long lines = 0, openings = 0;
    std::vector<std::string>* notes = nullptr;
    includes reach = includes::anywhere;
};

std::string trim(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// ';' anywhere and '$' at the start or after a blank begin a trailing comment.
std::string stripcomment(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';') return text.substr(0, i);
        if (text[i] == '$' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) return text.substr(0, i);
    }
    return text;
}

void appendutf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// UTF-16 from the byte start (after a byte-order mark, or 0), as UTF-8; a
// lone surrogate becomes U+FFFD.
std::string fromutf16(const std::string& bytes, bool little, std::size_t start) {
    std::string out;
    auto unit = [&](std::size_t k) {
        const unsigned char a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
        return little ? static_cast<unsigned long>(a | (b << 8)) : static_cast<unsigned long>((a << 8) | b);
    };
    for (std::size_t k = start; k + 1 < bytes.size(); k += 2) {
        unsigned long code = unit(k);
        if (code >= 0xd800 && code < 0xdc00 && k + 3 < bytes.size() && unit(k + 2) >= 0xdc00 && unit(k + 2) < 0xe000) {
            code = 0x10000 + ((code - 0xd800) << 10) + (unit(k + 2) - 0xdc00);
            k += 2;
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;
        }
        appendutf8(out, code);
    }
    return out;
}

// LTspice writes its netlists in UTF-16LE without a byte-order mark: a deck
// whose first two characters each have a NUL byte beside them is UTF-16 too.
bool unmarkedutf16(const std::string& bytes, bool little) {
    if (bytes.size() < 4) return false;
    for (std::size_t k = 0; k < 4; k += 2)
        if ((bytes[k + (little ? 1 : 0)] != '\0') || (bytes[k + (little ? 0 : 1)] == '\0')) return false;
    return true;
}

// Counts the bytes of a deck's file as they come, refusing a deck or a line
// past its bound: a line without end (/dev/zero) is refused before it fills
// the memory. run and newlines carry over from one piece to the next.
void countbytes(const char* data, std::size_t size, const std::string& name, budget& b, std::size_t& run,
                long& newlines) {
    b.bytes += size;
    if (b.bytes > maxbytes)
        refuse(origin{name, 0}, "the deck with the files it includes is longer than " +
                                    std::to_string(maxbytes >> 20) + " MB");
    for (std::size_t k = 0; k < size; ++k) {
        run = data[k] == '\n' ? 0 : run + 1;
        if (data[k] == '\n') ++newlines;
        // UTF-16 takes up to two bytes for each byte of UTF-8.
        if (run > 2 * maxline + 2)
            refuse(origin{name, static_cast<int>(std::min<long>(newlines + 1, 1L << 30))},
                   "the line is longer than " + std::to_string(maxline >> 20) + " MB");
    }
}

// UTF-16 with a byte-order mark (or LTspice's without one) decoded, a UTF-8
// byte-order mark dropped.
std::string decode(std::string bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe') return fromutf16(bytes, true, 2);
    if (bytes.size() >= 2 && bytes[0] == '\xfe' && bytes[1] == '\xff') return fromutf16(bytes, false, 2);
    if (unmarkedutf16(bytes, true)) return fromutf16(bytes, true, 0);
    if (unmarkedutf16(bytes, false)) return fromutf16(bytes, false, 0);
    if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0) bytes.erase(0, 3);
    return bytes;
}

// The text of a file, within the bounds of the deck.
std::string readbytes(std::istream& in, const std::string& name, const origin& from, budget& b) {
    std::string bytes;
    char chunk[65536];
    std::size_t run = 0;
    long newlines = 0;
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        countbytes(chunk, got, name, b, run, newlines);
        bytes.append(chunk, got);
    }
    if (in.bad()) refuse(from, "cannot read the file " + name + ": an error while reading it");
    return decode(std::move(bytes));
}

// Comment lines go before continuation lines are joined, as a simulator does,
// so that a comment may stand between a line and its continuation.
void addline(const std::string& raw, const origin& from, std::vector<card>& cards) {
    std::string text = trim(raw);
    if (text.empty() || text[0] == '*') return;
    text = trim(stripcomment(text));
    if (text.empty()) return;
    if (text[0] == '+') {
        if (cards.empty()) refuse(from, "continuation line '+' with no line before it to continue");
        cards.back().text += " " + trim(text.substr(1));
        if (cards.back().text.size() > maxline)
            refuse(cards.back().from, "the line with its continuation lines is longer than " +
                                          std::to_string(maxline >> 20) + " MB");
        return;
    }
    cards.push_back({text, {}, from});
}

std::vector<card> splitlines(const std::string& bytes, const std::string& name, budget& b, std::string* title) {
    std::vector<card> cards;
    int number = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.size() > maxline) refuse(origin{name, number}, "the line is longer than " + std::to_string(maxline >> 20) + " MB");
        if (++b.lines > maxlines)
            refuse(origin{name, number}, "the deck with the files it includes has more than " +
                                             std::to_string(maxlines) + " lines");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (title && number == 1) {
            // Schematic editors write the title line as a .title command.
            *title = trim(line);
            if (lower(title->substr(0, 7)) == ".title " || lower(*title) == ".title") *title = trim(title->substr(6));
            continue;
        }
        addline(line, origin{name, number}, cards);
    }
    for (card& c : cards) c.words = splitwords(c.text);
    return cards;
}

std::string folderof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (path == "-" || slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string keyword(const card& c) { return c.words.empty() ? "" : lower(c.words[0]); }

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The one entry of folder whose name equals name but for case; "" when none or several.
std::string caselessentry(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return "";
    std::string found;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (lower(entry->d_name) == lower(name)) {
            found = entry->d_name;
            ++count;
        }
    closedir(dir);
    return count == 1 ? found : "";
}

// path with each missing part replaced by the one entry that differs from it in case only.
std::string caselesspath(const std::string& path) {
    std::string done = path.compare(0, 1, "/") == 0 ? "/" : "";
    for (std::size_t start = done.size(); start < path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && !exists(done + part)) part = caselessentry(done, part);
        if (part.empty() && slash > start) return "";
        done += part + (slash < path.size() ? "/" : "");
        start = slash + 1;
    }
    return done;
}

std::vector<card> readfile(const std::string& path, const origin& from, budget& b, std::string* title) {
    if (++b.openings > maxopenings)
        refuse(from, "the deck opens more than " + std::to_string(maxopenings) + " files: do its files include each other?");
    std::string bytes;
    if (path == "-") {
        bytes = readbytes(std::cin, "-", from, b);
    } else {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) refuse(from, "the file " + path + " is a folder");
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) refuse(from, "cannot read the file " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
        bytes = readbytes(in, path, from, b);
    }
    return splitlines(bytes, path, b, title);
}

// The file name and what follows it: "my lib/x.sub" and 'x y.lib' in quotes.
std::string filename(const card& c, std::string& rest) {
    const std::string text = trim(c.text.substr(c.words[0].size()));
    std::size_t end = 0;
    std::string name;
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
        end = text.find(text[0], 1);
        if (end == std::string::npos) refuse(c.from, c.words[0] + ": the file name " + text + " has no closing quote");
        name = text.substr(1, end - 1);
        ++end;
    } else {
        end = std::min(text.find_first_of(" \t"), text.size());
        name = text.substr(0, end);
    }
    rest = trim(text.substr(end));
    if (name.empty()) refuse(c.from, c.words[0] + " needs a file name");
    return name;
}

void expand(const std::vector<card>& cards, const std::string& folder, int depth, budget& b, std::vector<card>& out);

// A NUL byte would end the name the system opens before the name checked
// here ends; inside its folder a deck names its files relative to it, without
// "..".
void checkreach(const card& c, const std::string& name, includes reach) {
    if (name.find('\0') != std::string::npos) refuse(c.from, c.words[0] + ": the file name " + name + " holds a NUL byte");
    if (reach == includes::none) refuse(c.from, c.words[0] + " " + name + ": this deck may include no file");
    if (reach == includes::anywhere) return;
    bool up = name[0] == '/';
    for (std::size_t start = 0; start <= name.size() && !up;) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        up = name.compare(start, slash - start, "..") == 0;
        start = slash + 1;
    }
    if (up) refuse(c.from, c.words[0] + ": " + name + " is outside the deck's folder, where its files must be");
}

// The lines of section name in a library file, between .lib name and .endl.
std::vector<card> section(const std::vector<card>& cards, const std::string& name, const std::string& path,
                          const origin& from) {
    std::vector<card> body;
    bool inside = false, found = false;
    for (const card& c : cards) {
        const std::string key = keyword(c);
        if (!inside && key == ".lib" && c.words.size() == 2 && lower(c.words[1]) == lower(name)) {
            inside = found = true;
        } else if (inside && key == ".endl") {
            inside = false;
        } else if (inside) {
            body.push_back(c);
        }
    }
    if (!found) refuse(from, "the library " + path + " has no section " + name);
    return body;
}

// .include FILE, .lib FILE (the whole file) and .lib FILE SECTION.
void include(const card& c, const std::string& folder, int depth, budget& b, std::vector<card>& out, bool library) {
    std::string rest;
    std::string path = filename(c, rest);
    if (depth >= maxdepth)
        refuse(c.from, "files included more than " + std::to_string(maxdepth) + " deep: does a file include itself?");
    checkreach(c, path, b.reach);
    if (path[0] != '/') path = folder + path;
    if (!exists(path)) {
        // A schematic made where file names ignore case names its files so.
        const std::string found = caselesspath(path);
        if (!found.empty()) {
            b.notes->push_back(placetext(c.from) + ": no file " + path + "; read " + found +
                               ", whose name differs in case only");
            path = found;
        }
    }
    struct stat info;
    if (b.reach == includes::inside && lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        refuse(c.from, c.words[0] + ": " + path + " is no plain file, and this deck may include plain files only");
    std::vector<card> cards = readfile(path, c.from, b, nullptr);
    if (library && !rest.empty()) cards = section(cards, splitwords(rest)[0], path, c.from);
    expand(cards, folderof(path), depth + 1, b, out);
}

// One past the last .endl of cards; 0 when there is none.
std::size_t endoflastsection(const std::vector<card>& cards) {
    for (std::size_t i = cards.size(); i > 0; --i)
        if (keyword(cards[i - 1]) == ".endl") return i;
    return 0;
}

// Puts every line of cards into out, with the files it includes read in place,
// .control blocks marked and .lib section definitions left out; stops at .end.
void expand(const std::vector<card>& cards, const std::string& folder, int depth, budget& b, std::vector<card>& out) {
    const std::size_t sections = endoflastsection(cards);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const card& c = cards[i];
        const std::string key = keyword(c);
        if (key == ".end") return;
        if (key == ".control") {
            for (++i; i < cards.size() && keyword(cards[i]) != ".endc"; ++i) {
                out.push_back(cards[i]);
                out.back().control = true;
            }
        } else if (key == ".include" || key == ".inc") {
            include(c, folder, depth, b, out, false);
        } else if (key == ".lib" && (c.words.size() >= 3 || (c.words.size() == 2 && i + 1 >= sections))) {
            // One argument and no .endl after it: an include of the whole file.
            include(c, folder, depth, b, out, true);
        } else if (key == ".lib") {
            while (i + 1 < cards.size() && keyword(cards[i + 1]) != ".endl") ++i;
            ++i;
        } else if (key != ".endl" && key != ".endc") {
            out.push_back(c);
        }
    }
}

}  // namespace

std::vector<std::string> splitwords(const std::string& text) {
    std::vector<std::string> raw;
    std::string word;
    int braces = 0;
    bool quoted = false, textquoted = false;
    for (char ch : text) {
        // A value in braces or quotes begins a word or follows =; elsewhere
        // they are characters of a name. Double quotes hold text with
        // blanks: mfg="Maker Inc".
        const bool opens = word.empty() || word.back() == '=';
        if (ch == '{' && (braces > 0 || opens)) ++braces;
        else if (ch == '}' && braces > 0) --braces;
        if (ch == '\'' && !textquoted && (quoted || opens)) quoted = !quoted;
        if (ch == '"' && !quoted && braces == 0 && (textquoted || opens)) textquoted = !textquoted;
        if ((ch == ' ' || ch == '\t') && braces == 0 && !quoted && !textquoted) {
            if (!word.empty()) raw.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) raw.push_back(word);
    // "r = 1k", "r= 1k" and "r =1k" become "r=1k".
    std::vector<std::string> words;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!words.empty() && (raw[i][0] == '=' || words.back().back() == '=')) {
            words.back() += raw[i];
        } else {
            words.push_back(raw[i]);
        }
    }
    return words;
}

std::vector<card> readlines(const std::string& path, std::string& title, std::vector<std::string>& notes) {
    const std::string name = path.empty() ? "-" : path;
    budget b;
    b.notes = &notes;
    std::vector<card> cards = readfile(name, origin{name, 0}, b, &title);
    std::vector<card> out;
    expand(cards, folderof(name), 0, b, out);
    return out;
}

std::vector<card> readtextlines(const std::string& name, const std::string& bytes, const std::string& folder,
                                std::string& title, std::vector<std::string>& notes, includes reach) {
    budget b;
    b.notes = &notes;
    b.reach = reach;
    ++b.openings;
    std::size_t run = 0;
    long newlines = 0;
    countbytes(bytes.data(), bytes.size(), name, b, run, newlines);
    std::vector<card> cards = splitlines(decode(bytes), name, b, &title);
    std::vector<card> out;
    expand(cards, folder.empty() || folder.back() == '/' ? folder : folder + "/", 0, b, out);
    return out;
}

}  // namespace spice
