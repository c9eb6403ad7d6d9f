// Reading a SPICE file into logical lines: comments, continuation lines,
// .control blocks, .include and .lib sections, and .end.
#include "spice_lines.h"

#include <cctype>
#include <fstream>
#include <iostream>

namespace spice {

namespace {

// Deep enough for any real library tree, shallow enough to stop a file that includes itself.
constexpr int maxdepth = 20;

struct physical {
    std::string text;
    origin from;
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

std::vector<physical> readphysical(std::istream& in, const std::string& name) {
    std::vector<physical> lines;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({line, {name, number}});
    }
    return lines;
}

// Comment lines go before continuation lines are joined, as a simulator does,
// so that a comment may stand between a line and its continuation.
std::vector<card> joinlines(const std::vector<physical>& lines, std::size_t first) {
    std::vector<card> cards;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string text = trim(lines[i].text);
        if (text.empty() || text[0] == '*') continue;
        text = trim(stripcomment(text));
        if (text.empty()) continue;
        if (text[0] == '+') {
            if (cards.empty()) refuse(lines[i].from, "continuation line '+' with no line before it to continue");
            cards.back().text += " " + trim(text.substr(1));
            continue;
        }
        cards.push_back({text, {}, lines[i].from});
    }
    for (card& c : cards) c.words = splitwords(c.text);
    return cards;
}

std::string folderof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (path == "-" || slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string unquote(const std::string& word) {
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
        return word.substr(1, word.size() - 2);
    return word;
}

std::string keyword(const card& c) { return c.words.empty() ? "" : lower(c.words[0]); }

std::vector<card> readfile(const std::string& path, const origin& from, bool titled, std::string* title) {
    std::vector<physical> lines;
    if (path == "-") {
        lines = readphysical(std::cin, "-");
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) refuse(from, "cannot read the file " + path);
        lines = readphysical(in, path);
    }
    if (titled) {
        // Schematic editors write the title line as a .title command.
        if (!lines.empty()) *title = trim(lines[0].text);
        if (lower(title->substr(0, 7)) == ".title " || lower(*title) == ".title") *title = trim(title->substr(6));
        return joinlines(lines, 1);
    }
    return joinlines(lines, 0);
}

void expand(const std::vector<card>& cards, const std::string& folder, int depth, std::vector<card>& out);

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

void include(const card& c, const std::string& folder, int depth, std::vector<card>& out, bool library) {
    if (c.words.size() < 2 || (library && c.words.size() < 3))
        refuse(c.from, library ? ".lib needs a file and a section name" : ".include needs a file name");
    if (depth >= maxdepth)
        refuse(c.from, "files included more than " + std::to_string(maxdepth) + " deep: does a file include itself?");
    std::string path = unquote(c.words[1]);
    if (!path.empty() && path[0] != '/') path = folder + path;
    std::vector<card> cards = readfile(path, c.from, false, nullptr);
    if (library) cards = section(cards, c.words[2], path, c.from);
    expand(cards, folderof(path), depth + 1, out);
}

// Puts every line of cards into out, with the files it includes read in place,
// .control blocks and .lib section definitions left out; stops at .end.
void expand(const std::vector<card>& cards, const std::string& folder, int depth, std::vector<card>& out) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const card& c = cards[i];
        const std::string key = keyword(c);
        if (key == ".end") return;
        if (key == ".control") {
            while (i + 1 < cards.size() && keyword(cards[i + 1]) != ".endc") ++i;
            ++i;
        } else if (key == ".include" || key == ".inc") {
            include(c, folder, depth, out, false);
        } else if (key == ".lib" && c.words.size() >= 3) {
            include(c, folder, depth, out, true);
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
    bool quoted = false;
    for (char ch : text) {
        // A value in braces or quotes begins a word or follows =; elsewhere
        // they are characters of a name.
        const bool opens = word.empty() || word.back() == '=';
        if (ch == '{' && (braces > 0 || opens)) ++braces;
        else if (ch == '}' && braces > 0) --braces;
        if (ch == '\'' && (quoted || opens)) quoted = !quoted;
        if ((ch == ' ' || ch == '\t') && braces == 0 && !quoted) {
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

std::vector<card> readlines(const std::string& path, std::string& title) {
    const std::string name = path.empty() ? "-" : path;
    std::vector<card> cards = readfile(name, origin{name, 0}, true, &title);
    std::vector<card> out;
    expand(cards, folderof(name), 0, out);
    return out;
}

}  // namespace spice
