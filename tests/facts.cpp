// What the docs give that other files hold or run, read here and nowhere
// else: the install commands and the tools' versions, against tests/tools;
// and the docs' commands that the Debian checks run. Run by options of the
// test program (see suite.cpp), once, rather than by each suite.
#include "suite.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace
{
const char *const docs[] = {"README.md", "CONTRIBUTING.md"};

std::vector<std::string> split(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &w : v)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// A line of tests/tools: its kind (apt, npm, emscripten), its need (or
// suite), and the rest of its words.
struct Tool {
    std::string kind, need;
    std::vector<std::string> words;
};

std::vector<Tool> tools()
{
    const std::string path = source + "/tests/tools";
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::vector<Tool> v;
    for (std::string s; std::getline(f, s);) {
        std::vector<std::string> w = split(s);
        if (w.size() < 3 || w[0][0] == '#')
            continue;
        v.push_back({w[0], w[1], {w.begin() + 2, w.end()}});
    }
    return v;
}

// An install command of a doc: apt-get install or apt install, with or
// without sudo, or npm install, up to a && ; or |, with its options and files
// (./matrice_1.2.0-1_amd64.deb) left out.
struct Install {
    std::string where, kind, verb;
    std::vector<std::string> words;
};

// The install commands of the shell command text, which stands at where.
void commands(const std::string &text, const std::string &where,
              std::vector<Install> &v)
{
    const std::string parts =
        std::regex_replace(text, std::regex("&&|;|\\|"), "\n");
    std::istringstream in(parts);
    for (std::string part; std::getline(in, part);) {
        std::vector<std::string> w = split(part);
        if (!w.empty() && w[0] == "sudo")
            w.erase(w.begin());
        if (w.size() < 2 || w[1] != "install")
            continue;
        std::string kind;
        if (w[0] == "apt-get" || w[0] == "apt")
            kind = "apt";
        else if (w[0] == "npm")
            kind = "npm";
        else
            continue;
        std::vector<std::string> words;
        for (size_t k = 2; k < w.size(); k++)
            if (w[k][0] != '-' && w[k].find('/') == std::string::npos)
                words.push_back(w[k]);
        if (!words.empty())
            v.push_back({where, kind, w[0], words});
    }
}

// The install commands of a doc, in its code blocks (indented by four, after
// a blank line or another of its lines) and its inline code, which may go on
// to the next line.
std::vector<Install> installs(const std::string &name)
{
    std::vector<Install> v;
    bool blank = false;
    bool block = false;
    bool open = false; // in inline code
    std::string span;
    std::string start;
    for (const Line &l : doc(name)) {
        if (l.text.rfind("    ", 0) == 0 && (blank || block)) {
            block = true;
            blank = false;
            commands(l.text.substr(4), l.where, v);
            continue;
        }
        block = false;
        blank = l.text.find_first_not_of(" \t") == std::string::npos;
        size_t from = 0;
        for (size_t tick; (tick = l.text.find('`', from)) != std::string::npos;
             from = tick + 1) {
            if (open) {
                commands(span + " " + l.text.substr(from, tick - from), start,
                         v);
            } else {
                span.clear();
                start = l.where;
            }
            open = !open;
        }
        if (open)
            span += " " + l.text.substr(from);
    }
    return v;
}

// The list of tests/tools that differs the least from the install command
// c, among lists, and how many words they share.
std::pair<const Tool *, size_t> closest(const Install &c,
                                        const std::vector<const Tool *> &lists)
{
    const Tool *best = nullptr;
    size_t common = 0;
    long most = 0;
    const std::set<std::string> have(c.words.begin(), c.words.end());
    for (const Tool *t : lists) {
        if (t->kind != c.kind)
            continue;
        const std::set<std::string> want(t->words.begin(), t->words.end());
        size_t shared = 0;
        for (const auto &w : have)
            shared += want.count(w);
        const long score =
            3 * long(shared) - long(t->words.size()) - long(c.words.size());
        if (!best || score > most) {
            most = score;
            best = t;
            common = shared;
        }
    }
    return {best, common};
}

// Says that the install command c is no list of tests/tools, and how it
// differs from the list closest to it.
void no_list(const Install &c, const std::vector<const Tool *> &lists)
{
    std::cout << c.where << ": " << c.verb << " install " << joined(c.words)
              << ": no list of tests/tools";
    const auto [best, common] = closest(c, lists);
    if (!best || common == 0) {
        std::cout << ", nor has any list one of these: a need of its own?\n";
        return;
    }
    std::string lacks;
    std::string extra;
    for (const auto &w : best->words)
        if (std::count(c.words.begin(), c.words.end(), w) == 0)
            lacks += " " + w;
    for (const auto &w : c.words)
        if (std::count(best->words.begin(), best->words.end(), w) == 0)
            extra += " " + w;
    std::cout << "; " << best->kind << " " << best->need;
    if (!lacks.empty())
        std::cout << " also has:" << lacks;
    if (!extra.empty())
        std::cout << (lacks.empty() ? "" : ", and") << " has not:" << extra;
    std::cout << " (in its order: " << joined(best->words) << ")\n";
}

// Each install command of the docs is a list of tests/tools, word for word,
// and each list is in a doc; else says which, and how the command differs
// from the list closest to it.
bool install_commands_are_lists(const std::vector<Tool> &all)
{
    std::vector<const Tool *> lists;
    for (const Tool &t : all)
        if (t.kind == "apt" || t.kind == "npm")
            lists.push_back(&t);
    std::set<const Tool *> used;
    bool failed = false;
    int count = 0;
    for (const char *name : docs)
        for (const Install &c : installs(name)) {
            const auto same =
                std::find_if(lists.begin(), lists.end(), [&](const Tool *t) {
                    return t->kind == c.kind && t->words == c.words;
                });
            if (same == lists.end()) {
                no_list(c, lists);
                failed = true;
                continue;
            }
            for (auto t = same; t != lists.end(); ++t)
                if ((*t)->kind == c.kind && (*t)->words == c.words)
                    used.insert(*t);
            count++;
        }
    for (const Tool *t : lists)
        if (!used.count(t)) {
            std::cout << "tests/tools: " << t->kind << " " << t->need << " ("
                      << joined(t->words)
                      << "): in no install command of the docs\n";
            failed = true;
        }
    if (!failed)
        std::cout << count
                  << " install commands of the docs, each a list of "
                     "tests/tools\n";
    return !failed;
}

// An npm package of tests/tools: its name, its major version, and the two as
// tests/tools has them.
struct Package {
    std::string name, major, as_listed;
};

// Each version that the line l gives of an npm package, its name followed by
// a number, the whole word NAME, is that of tests/tools; else says so.
bool npm_versions(const Line &l, const std::vector<Package> &npm)
{
    std::string low = l.text;
    for (char &c : low)
        c = char(std::tolower(c & 0xff));
    bool failed = false;
    for (const Package &p : npm)
        for (size_t at = 0;
             (at = low.find(p.name + " ", at)) != std::string::npos; at++) {
            const char before = at > 0 ? low[at - 1] : ' ';
            if (std::isalnum(before & 0xff) ||
                std::string("@/-").find(before) != std::string::npos)
                continue;
            const size_t b = at + p.name.size() + 1;
            const size_t e = low.find_first_not_of("0123456789", b);
            const std::string n = low.substr(b, e - b);
            if (n.empty() || n == p.major)
                continue;
            std::cout << l.where << ": " << p.name << " " << n
                      << ", where tests/tools has " << p.as_listed << "\n";
            failed = true;
        }
    return !failed;
}

// Each version X.Y.Z that the paragraph gives, if it names Emscripten, is
// one of emscripten, and is then added to said; else says so.
bool emscripten_versions(const std::vector<Line> &paragraph,
                         const std::set<std::string> &emscripten,
                         std::set<std::string> &said)
{
    std::string text;
    std::vector<size_t> at; // the line of each byte of text
    for (size_t k = 0; k < paragraph.size(); k++) {
        text += "\n";
        text += paragraph[k].text;
        at.resize(text.size(), k);
    }
    if (text.find("Emscripten") == std::string::npos)
        return true;
    auto word = [&](size_t i) {
        return i < text.size() &&
               (std::isalnum(text[i] & 0xff) ||
                std::string("-_@.").find(text[i]) != std::string::npos);
    };
    bool failed = false;
    const std::regex version("[0-9]+\\.[0-9]+\\.[0-9]+");
    for (std::sregex_iterator m(text.begin(), text.end(), version), end;
         m != end; ++m) {
        const size_t b = size_t(m->position());
        if (word(b - 1) || word(b + size_t(m->length())))
            continue;
        if (emscripten.count(m->str())) {
            said.insert(m->str());
            continue;
        }
        std::cout << paragraph[at[b]].where << ": Emscripten " << m->str()
                  << ", which tests/tools does not name\n";
        failed = true;
    }
    return !failed;
}

// Each version that the docs give, in prose, of an npm package of
// tests/tools ("puppeteer-core 24": its major version) or, in a paragraph
// that names Emscripten, of Emscripten (X.Y.Z), is that of tests/tools; and
// each Emscripten version of tests/tools is in such a paragraph.
bool versions_are_the_tools(const std::vector<Tool> &all)
{
    std::vector<Package> npm;
    std::set<std::string> emscripten;
    for (const Tool &t : all) {
        if (t.kind == "emscripten")
            emscripten.insert(t.words[0]);
        if (t.kind != "npm")
            continue;
        for (const auto &p : t.words) {
            const size_t at = p.find('@');
            const std::string v = p.substr(at + 1);
            npm.push_back({p.substr(0, at), v.substr(0, v.find('.')), p});
        }
    }
    bool failed = false;
    std::set<std::string> said;
    auto blank = [](const Line &l) {
        return l.text.find_first_not_of(" \t") == std::string::npos;
    };
    for (const char *name : docs) {
        const std::vector<Line> lines = doc(name);
        for (const Line &l : lines)
            failed = !npm_versions(l, npm) || failed;
        // Paragraphs, between blank lines.
        std::vector<Line> paragraph;
        for (size_t k = 0; k <= lines.size(); k++) {
            if (k < lines.size() && !blank(lines[k])) {
                paragraph.push_back(lines[k]);
                continue;
            }
            failed =
                !emscripten_versions(paragraph, emscripten, said) || failed;
            paragraph.clear();
        }
    }
    for (const auto &v : emscripten)
        if (!said.count(v)) {
            std::cout << "tests/tools: emscripten " << v
                      << ": in no paragraph of the docs that names "
                         "Emscripten\n";
            failed = true;
        }
    if (!failed)
        std::cout << "the versions that the docs give: those of tests/tools\n";
    return !failed;
}

// The apt-get install (or apt install) commands of the shell command text,
// with or without sudo: their packages, each after a blank.
std::string apt_installs(const std::string &text)
{
    std::string found;
    for (const Install &c : [&] {
             std::vector<Install> v;
             commands(text, "", v);
             return v;
         }())
        if (c.kind == "apt")
            for (const auto &w : c.words)
                found += " " + w;
    return found;
}

// A command of a doc that a Debian check may run, written to out as the
// files that .ci/debian.sh reads: out/DOC#K its lines (K, from 1, counts the
// blocks, rK the rows), out/DOC#K.depends its packages, and a line
// "K LINE block|row FIRST-LINE" in out/DOC.index.
struct Unit {
    std::string kind;
    int line;
    std::string text, depends;
};

void write_units(const std::string &name, const std::vector<Unit> &units,
                 const std::string &out)
{
    std::ofstream index(out + "/" + name + ".index");
    int blocks = 0;
    int rows = 0;
    for (const Unit &u : units) {
        const std::string k = u.kind == "block" ? std::to_string(++blocks)
                                                : "r" + std::to_string(++rows);
        std::string f = out;
        f += "/" + name;
        f += "#" + k;
        std::ofstream(f) << u.text << "\n";
        std::ofstream(f + ".depends") << u.depends << "\n";
        index << k << " " << u.line << " " << u.kind << " "
              << u.text.substr(0, u.text.find('\n')) << "\n";
        if (!index)
            throw std::runtime_error("cannot write in " + out);
    }
}

// Each command of the doc name that a Debian check may run, as the doc shows
// it: a code block of commands (not a session, whose lines start with "$ ",
// nor one for the Windows console, with a line that starts with .\), or a
// row of a table whose first cell is inline code. Its packages are those
// that the doc says to install before it: those of the inline apt-get
// install commands in the prose since the last code block or heading, and a
// row's own.
std::vector<Unit> units(const std::string &name)
{
    std::vector<Unit> v;
    std::string block;
    int block_line = 0;
    std::string pending; // packages said since the last block or heading
    bool blank = false;
    bool open = false; // in inline code
    std::string span;
    std::vector<std::string> codes; // a row's inline code
    // The inline code of a line, each span ended there, its apt-get
    // install commands' packages added to found.
    auto spans = [&](const std::string &line, std::string &found) {
        size_t from = 0;
        for (size_t tick; (tick = line.find('`', from)) != std::string::npos;
             from = tick + 1) {
            if (open) {
                span += " " + line.substr(from, tick - from);
                found += apt_installs(span);
                codes.push_back(span);
            }
            span.clear();
            open = !open;
        }
        if (open)
            span += " " + line.substr(from);
    };
    auto end_block = [&] {
        if (!block.empty() && block.rfind("$ ", 0) != 0 &&
            block.rfind(".\\", 0) != 0 &&
            block.find("\n.\\") == std::string::npos)
            v.push_back({"block", block_line, block, pending});
        if (!block.empty())
            pending.clear();
        block.clear();
    };
    for (const Line &l : doc(name)) {
        const std::string &s = l.text;
        const int at = std::stoi(l.where.substr(l.where.rfind(':') + 1));
        if (s.rfind("    ", 0) == 0 && (blank || !block.empty())) {
            if (block.empty())
                block_line = at;
            block += (block.empty() ? "" : "\n") + s.substr(4);
            continue;
        }
        end_block();
        blank = s.find_first_not_of(" \t") == std::string::npos;
        if (s[0] == '#') {
            pending.clear();
            continue;
        }
        std::string found;
        if (s[0] == '|') {
            codes.clear();
            open = false;
            const size_t bar = s.find('|', 1);
            const std::string cell = s.substr(1, bar - 1);
            spans(cell, found);
            const std::string first = codes.empty() ? "" : codes[0].substr(1);
            if (bar != std::string::npos)
                spans(s.substr(bar), found);
            if (!first.empty())
                v.push_back({"row", at, first, pending + found});
            open = false;
            continue;
        }
        spans(s, found);
        pending += found;
    }
    end_block();
    return v;
}

// The day, YYYY-MM-DD in UTC, of a Debian changelog's date, as
// "Sat, 19 Dec 2026 20:01:02 +0000"; empty if it is not one.
std::string utc_day(const std::string &date)
{
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::smatch m;
    if (!std::regex_search(date, m,
                           std::regex("([0-9]{1,2}) ([A-Z][a-z]{2}) ([0-9]{4}) "
                                      "([0-9]{2}):([0-9]{2}):([0-9]{2}) "
                                      "([-+])([0-9]{2})([0-9]{2})")))
        return "";
    const size_t month = months.find(m[2].str());
    if (month == std::string::npos || month % 3 != 0)
        return "";
    std::tm t{};
    t.tm_mday = std::stoi(m[1]);
    t.tm_mon = int(month / 3);
    t.tm_year = std::stoi(m[3]) - 1900;
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    const long offset = (std::stol(m[8]) * 60 + std::stol(m[9])) * 60;
    const std::time_t utc = timegm(&t) - (m[7] == "-" ? -offset : offset);
    std::tm day{};
    gmtime_r(&utc, &day);
    char s[16];
    std::strftime(s, sizeof s, "%Y-%m-%d", &day);
    return s;
}
// Each package name that the doc name gives with a version in it is of
// version, and a Debian package's of debian, if given; else says which.
bool package_names(const std::string &name, const std::string &version,
                   const std::string &debian)
{
    const std::regex named(
        "matrice(-[0-9][0-9.]*[0-9]([-./]|$)|_[0-9][^_ ]*[_.])");
    const std::string up = "matrice-" + version;
    auto of_version = [&](const std::string &n) {
        return n == up ||
               (n.size() == up.size() + 1 && n.rfind(up, 0) == 0 &&
                std::string("-./").find(n.back()) != std::string::npos) ||
               n.rfind("matrice_" + version + ".orig.", 0) == 0;
    };
    bool failed = false;
    int count = 0;
    for (const Line &l : doc(name))
        for (std::sregex_iterator m(l.text.begin(), l.text.end(), named), end;
             m != end; ++m) {
            const std::string n = m->str();
            count++;
            if (of_version(n))
                continue;
            if (n.rfind("matrice_" + version + "-", 0) != 0) {
                std::cout << name << ": " << n << ", not of " << version
                          << "\n";
                failed = true;
            } else if (!debian.empty() && n != "matrice_" + debian + "_" &&
                       n != "matrice_" + debian + ".") {
                std::cout << name << ": " << n
                          << ", not of the Debian packages' " << debian << "\n";
                failed = true;
            }
        }
    std::cout << name << ": " << count << " package names with a version\n";
    return !failed;
}
} // namespace

int check_tools()
{
    try {
        const std::vector<Tool> all = tools();
        const bool lists = install_commands_are_lists(all);
        const bool versions = versions_are_the_tools(all);
        return std::cout.flush() && lists && versions ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}

int write_units(const std::string &name, const std::string &out)
{
    try {
        if (!std::filesystem::is_directory(out))
            throw std::runtime_error(out + ": no such folder");
        write_units(name, units(name), out);
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}

int checksum_command()
{
    try {
        for (const Line &l : doc("README.md")) {
            size_t b = std::string::npos;
            if (l.text.rfind("    sha256sum ", 0) == 0)
                b = 4;
            else if (const size_t t = l.text.find("`sha256sum ");
                     t != std::string::npos)
                b = t + 1;
            if (b == std::string::npos)
                continue;
            std::cout << l.text.substr(b, l.text.find('`', b) - b) << "\n";
            return std::cout.flush() ? 0 : 1;
        }
        std::cerr << "README.md: no sha256sum command\n";
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}

int check_versions(const std::string &version, const std::string &debian)
{
    try {
        bool failed = false;
        std::string news;
        for (const Line &l : doc("NEWS"))
            if (!l.text.empty() && std::isdigit(l.text[0] & 0xff)) {
                news = l.text;
                break;
            }
        if (news.rfind(version + " (", 0) == 0) {
            std::cout << "NEWS: " << news << "\n";
        } else {
            std::cout << "NEWS: its newest release is " << news << ", not "
                      << version << "\n";
            failed = true;
        }
        for (const char *name : docs)
            failed = !package_names(name, version, debian) || failed;
        // The Debian entry that brought NEWS's newest release: the oldest
        // entry of debian/changelog whose upstream version (its version
        // without epoch and Debian revision) is that release's. Its date,
        // the trailer's, is taken in UTC, as NEWS gives the day.
        const std::string newest = news.substr(0, news.find(' '));
        std::smatch d;
        const std::string day =
            std::regex_search(news, d, std::regex("\\((.*)\\)$")) ? d[1].str()
                                                                  : "";
        if (!std::filesystem::exists(source + "/debian/changelog")) {
            std::cout << "debian/changelog: none here, as in the sources' "
                         "tarball\n";
            return failed ? 1 : 0;
        }
        std::string upstream;
        std::string when;
        const std::regex heading("^[^ ]+ \\(([0-9]+:)?(.*?)(-[^-]*)?\\)");
        for (const Line &l : doc("debian/changelog")) {
            std::smatch m;
            if (!l.text.empty() && l.text[0] != ' ' &&
                std::regex_search(l.text, m, heading))
                upstream = m[2];
            if (l.text.rfind(" -- ", 0) == 0 && upstream == newest)
                when = l.text.substr(l.text.find(">  ") + 3);
        }
        if (when.empty()) {
            std::cout << "debian/changelog: no entry for " << newest
                      << " yet\n";
        } else if (utc_day(when) == day) {
            std::cout << "debian/changelog: the entry that brought " << newest
                      << ": " << when << ", NEWS's day\n";
        } else {
            std::cout << "debian/changelog: the entry that brought " << newest
                      << ": " << when << ", not NEWS's " << day << "\n";
            failed = true;
        }
        return std::cout.flush() && !failed ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}

int write_manual_examples(const std::string &out)
{
    try {
        if (!std::filesystem::is_directory(out))
            throw std::runtime_error(out + ": no such folder");
        int k = 0;
        int written = 0;
        for (const auto &lines : examples(doc(manual))) {
            k++;
            std::string commands;
            std::string want;
            bool from_file = false;
            for (const Line &l : lines)
                if (l.text.rfind("$ ", 0) == 0) {
                    commands += l.text.substr(2) + "\n";
                    from_file =
                        from_file || (l.text.rfind("$ matrice ", 0) == 0 &&
                                      l.text.find('<') != std::string::npos);
                } else {
                    want += l.text + "\n";
                }
            if (!from_file)
                continue;
            const std::string f = out + "/manual#" + std::to_string(k);
            std::ofstream(f + ".commands") << commands;
            std::ofstream w(f + ".want");
            w << want;
            if (!w)
                throw std::runtime_error("cannot write " + f + ".want");
            written++;
        }
        if (written == 0) {
            std::cerr << manual << ": no example from a file\n";
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "matrice_test: " << e.what() << "\n";
        return 2;
    }
}
