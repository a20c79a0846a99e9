// The docs, read as their reader reads them: their examples run, their
// prose held to the program's words and limit, the example input files, and
// the page's words that the README quotes.
#include "suite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

std::vector<Line> doc(const std::string &name)
{
    const std::string path = source + "/" + name;
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    const bool roff = name == manual;
    std::vector<Line> v;
    for (std::string s; std::getline(f, s);) {
        for (size_t k = 0; roff && (k = s.find('\\', k)) != std::string::npos;
             k++)
            if (s.compare(k, 2, "\\-") == 0 || s.compare(k, 2, "\\e") == 0)
                s.replace(k, 2, s[k + 1] == '-' ? "-" : "\\");
        v.push_back({name + ":" + std::to_string(v.size() + 1), s});
    }
    return v;
}

std::vector<std::vector<Line>> examples(const std::vector<Line> &lines)
{
    std::vector<std::vector<Line>> v;
    bool roff = false;  // in a roff example
    bool block = false; // in a Markdown one
    for (const Line &l : lines) {
        const bool indented = l.text.rfind("    ", 0) == 0;
        if (l.text == ".EX" || l.text == ".EE") {
            roff = l.text == ".EX";
            if (roff)
                v.emplace_back();
        } else if (roff) {
            v.back().push_back(l);
        } else if (indented) {
            if (!block)
                v.emplace_back();
            v.back().push_back({l.where, l.text.substr(4)});
        }
        block = indented && !roff;
    }
    return v;
}

namespace
{
// The docs' examples, run as their reader would run them: each session at
// a console answered prompt by prompt, and each other command run by the
// shell, with the program under test in place of the doc's. What the docs
// state of the program's words and limit is checked against tests/words. A
// failure names the doc and its line.

// The length of the prompt that begins the text t, 0 for none.
size_t prompt_length(const std::string &t)
{
    for (const std::string *p : {&rows_prompt, &columns_prompt, &value_prompt})
        if (t.rfind(*p, 0) == 0)
            return p->size();
    // The element's prompt, its %d a number each.
    const std::string &e = words().element;
    size_t k = 0;
    for (size_t from = 0, d = 0;; from = d + 2) {
        d = e.find("%d", from);
        const std::string part = e.substr(from, d - from);
        if (t.compare(k, part.size(), part) != 0)
            return 0;
        k += part.size();
        if (d == std::string::npos)
            return k;
        const size_t digits = t.find_first_not_of("0123456789", k);
        if (digits == k || digits == std::string::npos)
            return 0;
        k = digits;
    }
}

// How a doc's session at a console is run: through pipes, each answer sent
// once its prompt has arrived, or typed at a terminal, whose screen must
// then be the doc's.
enum class Console { pipes, terminal };

// A session at a console as the screen shows it: a line for each prompt with
// the answer typed after it, up to the value's, then the listing; ended with
// status.
void console(const std::vector<Line> &screen, int status, Console how)
{
    std::vector<Step> steps;
    size_t k = 0;
    while (k < screen.size() &&
           (steps.empty() || steps.back().prompt != value_prompt)) {
        const Line &l = screen[k++];
        const size_t p = prompt_length(l.text);
        if (p == 0) {
            ADD_FAILURE() << l.where << ": no prompt of the program's begins "
                          << "this line: " << l.text;
            return;
        }
        steps.push_back(
            {l.text.substr(0, p), l.text.substr(p) + "\n", l.where});
    }
    std::string tail;
    for (; k < screen.size(); k++)
        tail += screen[k].text + "\n";
    if (how == Console::pipes) {
        converse(steps, tail, "", status);
        return;
    }
    std::string all;
    for (const Line &l : screen)
        all += l.text + "\n";
    at_terminal(steps, all, status);
}

std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A command as the shell runs it in the folder dir, with the program under
// test for each word prog: its words that are paths made absolute, as the
// command runs elsewhere.
std::string in_folder(const std::string &dir, const std::string &cmd,
                      const std::string &prog)
{
    std::string run;
    for (const auto &word : command)
        run += shell_quoted(word.find('/') == std::string::npos
                                ? word
                                : std::filesystem::absolute(word).string()) +
               " ";
    std::string s = " " + cmd + " ";
    for (size_t k; (k = s.find(" " + prog + " ")) != std::string::npos;)
        s.replace(k + 1, prog.size() + 1, run);
    return "cd " + shell_quoted(dir) + " &&" + s;
}

// Runs the examples of the doc name that show the program, called prog
// there. A line "$ COMMAND" gives a command, and the lines after it, to the
// next, what it writes. "$ prog" alone is a session at a console, which
// "$ echo $?" and its status may follow, run as how says; every other
// command runs in a folder of its example's own, which holds a copy of the
// example input files, as the README has its reader work in one; the
// sessions at a terminal run alone.
void run_examples(const std::string &name, const std::string &prog,
                  Console how = Console::pipes)
{
    int consoles = 0;
    int commands = 0;
    for (const auto &lines : examples(doc(name))) {
        std::string dir = testing::TempDir() + "matrice_test.XXXXXX";
        sys(mkdtemp(dir.data()) ? 0 : -1, "mkdtemp " + dir);
        std::filesystem::copy(MATRICE_SOURCE "/examples", dir);
        for (size_t k = 0; k < lines.size(); k++) {
            if (lines[k].text.rfind("$ ", 0) != 0)
                continue; // not an example that shows commands
            const Line &cmd = lines[k];
            std::vector<Line> out;
            while (k + 1 < lines.size() &&
                   lines[k + 1].text.rfind("$ ", 0) != 0)
                out.push_back(lines[++k]);
            SCOPED_TRACE(cmd.where + ": " + cmd.text);
            if (cmd.text == "$ " + prog) {
                const bool echo =
                    k + 2 < lines.size() && lines[k + 1].text == "$ echo $?";
                console(out, echo ? std::stoi(lines[k + 2].text) : 0, how);
                k += echo ? 2 : 0;
                consoles++;
                continue;
            }
            if (how == Console::terminal)
                continue;
            Child c({"sh", "-c", in_folder(dir, cmd.text.substr(2), prog)});
            c.close_input();
            const int st = c.wait(timeout);
            std::string want;
            for (const Line &l : out)
                want += l.text + "\n";
            expect({c.out, c.err, st}, want, "", 0);
            commands++;
        }
        std::filesystem::remove_all(dir);
    }
    EXPECT_TRUE(consoles > 0 && (commands > 0 || how == Console::terminal))
        << name << ": no session at a console, or no other command, found";
}

TEST(Docs, ReadmeExamples)
{
    run_examples("README.md", "matrice");
}

TEST(Docs, ManualExamples)
{
    run_examples(manual, "matrice");
}

// The example input files, each given to the program from a file, as
// `matrice < NAME` gives it, and what it must give back: a row for each
// file that the sources ship in examples/, and a file for each row.
struct ExampleFile {
    const char *name;
    std::string out, err;
    int status;
};

void PrintTo(const ExampleFile &e, std::ostream *os)
{
    *os << e.name;
}

// The listing of ten-by-ten.txt: row i, column j (from 1) holds
// (7(i-1) + 3(j-1)) mod 10, and the value 0 leaves out its zeros.
std::string ten_by_ten_listing()
{
    std::string s;
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++)
            if (int v = (7 * (i - 1) + 3 * (j - 1)) % 10; v != 0)
                s += listed(i, j, v);
    return s;
}

const ExampleFile example_files[] = {
    // file, standard output, standard error, exit status
    {"example.txt",
     prompts(2, 3) + listed(1, 2, 0) + listed(2, 1, -4) + listed(2, 3, 7), "",
     0},
    {"ten-by-ten.txt", prompts(10, 10) + ten_by_ten_listing(), "", 0},
    {"windows.txt", prompts(2, 2) + listed(1, 2, -1) + listed(2, 1, 0), "", 0},
    {"byte-order-mark.txt", prompts(0, 0), num_err, 1},
    {"letter-o.txt", prompts(2, 2), num_err, 1},
    {"no-value.txt", prompts(2, 2), end_err, 1},
};

class ExampleInput : public testing::TestWithParam<ExampleFile>
{
};

TEST_P(ExampleInput, FromFile)
{
    const ExampleFile &e = GetParam();
    const std::string path = MATRICE_SOURCE "/examples/" + std::string(e.name);
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f) << "cannot read " << path;
    const std::string in{std::istreambuf_iterator<char>(f), {}};
    expect(run(in, Source::file), e.out, e.err, e.status);
}

INSTANTIATE_TEST_SUITE_P(Docs, ExampleInput, testing::ValuesIn(example_files),
                         [](const testing::TestParamInfo<ExampleFile> &p) {
                             std::string n = p.param.name;
                             n = n.substr(0, n.find('.'));
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Each file of examples/ has its row in example_files.
TEST(Docs, EveryExampleFileIsChecked)
{
    size_t files = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(MATRICE_SOURCE "/examples")) {
        const std::string name = entry.path().filename().string();
        files++;
        EXPECT_TRUE(
            std::any_of(std::begin(example_files), std::end(example_files),
                        [&](const ExampleFile &e) { return name == e.name; }))
            << "examples/" << name << ": no row of example_files checks it";
    }
    EXPECT_EQ(files, std::size(example_files))
        << "a row of example_files names no file of examples/";
}

// The docs' sessions at a console typed at a terminal: the screen, echo
// and all, must be the doc's.
TEST_F(Terminal, ReadmeSession)
{
    run_examples("README.md", "matrice", Console::terminal);
}

TEST_F(Terminal, ManualSession)
{
    run_examples(manual, "matrice", Console::terminal);
}

// The prose of a doc, as its reader reads it: its sentences, each ended by
// a line end, with the line of the doc that each byte comes from. Left out
// are the examples (Markdown's code blocks, roff's from .EX to .EE, and the
// whole of a manual's EXAMPLES section, whose numbers are its examples'),
// and blanked are the words quoted as they stand, the program's or a
// command's: Markdown's code spans and the double-quoted arguments of roff's
// font requests. A sentence ends at a stop, a semicolon or a colon before a
// blank, at a blank line, and around a heading, a table's cell and any roff
// request but a font's.
struct Prose {
    std::vector<Line> lines;
    std::string text;
    std::vector<size_t> at; // the line of each byte of text
};

Prose prose(const std::string &name)
{
    Prose p{doc(name), "", {}};
    const bool roff = name == manual;
    const bool markdown =
        name.size() > 3 && name.substr(name.size() - 3) == ".md";
    const std::regex font("^\\.(B|I|BI|IB|BR|RB|IR|RI) ");
    const std::regex quoted("\"[^\"]*\"");
    bool examples = false; // in the manual's EXAMPLES section
    bool example = false;  // in a roff example
    for (size_t k = 0; k < p.lines.size(); k++) {
        std::string s = p.lines[k].text + " ";
        if (roff && s.rfind(".SH ", 0) == 0)
            examples = s == ".SH EXAMPLES ";
        if (roff && (s == ".EX " || s == ".EE "))
            example = s == ".EX ";
        const bool out =
            examples || example || (markdown && s.rfind("    ", 0) == 0);
        std::smatch m;
        if (!out && roff && std::regex_search(s, m, font))
            s = std::regex_replace(m.suffix().str(), quoted, " ");
        else if (out || (roff && s[0] == '.'))
            s = "\n";
        else if (s == " " || s[0] == '#')
            s.insert(0, "\n").append("\n");
        else if (markdown && s[0] == '|')
            std::replace(s.begin(), s.end(), '|', '\n');
        p.text += s;
        p.at.resize(p.text.size(), k);
    }
    for (size_t b = 0;
         markdown && (b = p.text.find('`', b)) != std::string::npos;) {
        const size_t e = p.text.find('`', b + 1);
        if (e == std::string::npos)
            break;
        std::fill(p.text.begin() + long(b), p.text.begin() + long(e) + 1, ' ');
        b = e + 1;
    }
    for (size_t k = 1; k < p.text.size(); k++)
        if (std::string(".;:").find(p.text[k - 1]) != std::string::npos &&
            std::isspace(p.text[k] & 0xff))
            p.text[k] = '\n';
    return p;
}

// Every number that the doc name gives in a sentence on the matrix's size
// (one that names rows, columns, counts, the matrix or the limit) is the
// limit, however the sentence puts it, unless it is 0 or 1: a count that
// asks for no element, the first row or column, an exit status. A number is
// a run of digits on its own: not part of a word (x86, C++17), of a decimal
// (1.2.0, 10,000) or of a negative number. The doc states the limit.
void check_limit(const std::string &name)
{
    const Prose p = prose(name);
    const std::regex sized(
        "\\b(rows?|columns?|counts?|counted|matrix|matrices|limits?)\\b",
        std::regex::icase);
    const std::regex number("(^|[^\\w.,+-])([0-9]+)(?![\\w+]|[.,][0-9])");
    const std::string want = std::to_string(limit);
    int stated = 0;
    for (size_t b = 0, e; b < p.text.size(); b = e + 1) {
        e = p.text.find('\n', b);
        e = e == std::string::npos ? p.text.size() : e;
        const std::string sentence = p.text.substr(b, e - b);
        if (!std::regex_search(sentence, sized))
            continue;
        for (std::sregex_iterator m(sentence.begin(), sentence.end(), number),
             end;
             m != end; ++m) {
            const std::string n = (*m)[2];
            if (n == want)
                stated++;
            else if (n != "0" && n != "1")
                ADD_FAILURE()
                    << p.lines[p.at[b + size_t(m->position(2))]].where
                    << ": the limit is " << limit << ", not " << n << ": "
                    << std::regex_replace(sentence, std::regex(" +"), " ");
        }
    }
    EXPECT_GT(stated, 0) << name << ": states the limit, " << limit
                         << ", nowhere";
}

// Each error line that the docs show is one that the program writes, and
// each that it writes is shown; the manual's prompts are the program's; and
// every number that the docs give for the matrix's size is its limit.
TEST(Docs, StateTheProgramsWordsAndLimit)
{
    const std::regex error("Eroare:[^`\"]*[^`\" ]");
    const std::regex listed_prompt("^\\.B \"(.*)\"$");
    const std::string prompts[] = {rows_prompt, columns_prompt, value_prompt};
    std::vector<std::string> names = {"README.md", manual};
    if (std::ifstream(MATRICE_SOURCE "/debian/control"))
        names.emplace_back("debian/control");
    for (const std::string &name : names) {
        check_limit(name);
        std::string all;
        for (const Line &l : doc(name)) {
            all += l.text + "\n";
            for (std::sregex_iterator m(l.text.begin(), l.text.end(), error), e;
                 m != e; ++m)
                if (m->str() + "\n" != end_err && m->str() + "\n" != num_err &&
                    m->str() + "\n" != max_err && m->str() + "\n" != in_err &&
                    m->str() + "\n" != out_err)
                    ADD_FAILURE() << l.where << ": the program writes no such "
                                  << "error line: " << m->str();
            std::smatch p;
            if (name == manual && std::regex_match(l.text, p, listed_prompt) &&
                p[1].str().rfind("Eroare:", 0) != 0 &&
                std::count(std::begin(prompts), std::end(prompts), p[1]) == 0)
                ADD_FAILURE() << l.where << ": the program writes no such "
                              << "prompt: \"" << p[1] << "\"";
        }
        if (name == "debian/control")
            continue;
        for (const std::string *e :
             {&end_err, &num_err, &max_err, &in_err, &out_err})
            if (all.find(e->substr(0, e->size() - 1)) == std::string::npos)
                ADD_FAILURE()
                    << name << ": shows nowhere the error line " << *e;
    }
    // The manual lists each prompt, the element's with i and j.
    std::string page;
    for (const Line &l : doc(manual))
        page += l.text + "\n";
    std::string element = words().element;
    element.replace(element.find("%d"), 2, " i ");
    element.replace(element.find("%d"), 2, " j ");
    for (const std::string &p :
         {".B \"" + rows_prompt + "\"", ".B \"" + columns_prompt + "\"",
          ".B \"" + value_prompt + "\"", ".BI " + element})
        EXPECT_NE(page.find(p + "\n"), std::string::npos)
            << manual << " does not list the prompt: " << p;
}

// Text with each run of white space as one blank, and none at its ends, as
// a browser shows it.
std::string spaced(const std::string &s)
{
    const std::string t = std::regex_replace(s, std::regex("\\s+"), " ");
    const size_t b = t.find_first_not_of(' ');
    return b == std::string::npos
               ? ""
               : t.substr(b, t.find_last_not_of(' ') - b + 1);
}

// The page's words that the README quotes, in italics, where it tells of the
// browser (its section "In a browser"): each is one of the page's texts,
// whole, an element's or a string of its script; and the label of each of
// the page's buttons, as its markup gives it and as its script sets it, is
// quoted there.
TEST(Docs, QuoteThePagesWords)
{
    const std::string path = MATRICE_SOURCE "/web/index.html";
    std::ifstream f(path);
    ASSERT_TRUE(f) << "cannot read " << path;
    const std::string page{std::istreambuf_iterator<char>(f), {}};
    // The page's texts: those between its tags, and its quoted strings. The
    // texts between tags are found without a regular expression, as
    // libstdc++'s matcher recurses once for each character of a match, and
    // the page's script is a long one, which overflows the stack under the
    // sanitizers.
    std::vector<std::string> texts;
    for (size_t a = page.find('>'); a != std::string::npos;) {
        const size_t b = page.find('<', a);
        if (b == std::string::npos)
            break;
        if (b > a + 1)
            texts.push_back(spaced(page.substr(a + 1, b - a - 1)));
        a = page.find('>', b);
    }
    const std::regex literal("'([^'\\\\\\n]*)'|\"([^\"\\\\\\n]*)\"");
    for (std::sregex_iterator m(page.begin(), page.end(), literal), e; m != e;
         ++m)
        texts.push_back(spaced((*m)[(*m)[1].matched ? 1 : 2]));
    // Each button's label in the markup, and the strings of each statement
    // that sets it in the script, through the variable that holds it.
    std::vector<std::string> labels;
    const std::regex button("<button\\b[^>]*\\bid=\"([^\"]+)\"[^>]*>([^<]*)<");
    for (std::sregex_iterator b(page.begin(), page.end(), button), e; b != e;
         ++b) {
        labels.push_back(spaced((*b)[2]));
        std::smatch v;
        if (!std::regex_search(
                page, v,
                std::regex("(\\w+) = document\\.getElementById\\('" +
                           (*b)[1].str() + "'\\)")))
            continue;
        const std::regex set(v[1].str() + "\\.textContent =([^;]*);");
        for (std::sregex_iterator s(page.begin(), page.end(), set); s != e;
             ++s) {
            const std::string rhs = (*s)[1];
            for (std::sregex_iterator l(rhs.begin(), rhs.end(), literal);
                 l != std::sregex_iterator(); ++l)
                if ((*l)[1].length() + (*l)[2].length() > 0)
                    labels.push_back(spaced((*l)[(*l)[1].matched ? 1 : 2]));
        }
    }
    EXPECT_FALSE(labels.empty()) << path << ": no button found";

    const std::vector<Line> readme = doc("README.md");
    std::string section;
    std::vector<size_t> at;
    for (size_t k = 0, in = 0; k < readme.size(); k++) {
        const std::string &s = readme[k].text;
        if (s.rfind("## ", 0) == 0)
            in = s == "## In a browser";
        else if (in) {
            section += s + " ";
            at.resize(section.size(), k);
        }
    }
    std::vector<std::string> quotes;
    const std::regex italics("\\*([^*]+)\\*");
    for (std::sregex_iterator m(section.begin(), section.end(), italics), e;
         m != e; ++m) {
        quotes.push_back(spaced((*m)[1]));
        if (std::count(texts.begin(), texts.end(), quotes.back()) == 0)
            ADD_FAILURE() << readme[at[size_t(m->position(1))]].where
                          << ": the page, " << path << ", has no such text: *"
                          << quotes.back() << "*";
    }
    for (const std::string &l : labels)
        if (std::count(quotes.begin(), quotes.end(), l) == 0)
            ADD_FAILURE() << path << ": the button's label \"" << l
                          << "\" is not quoted in README.md's In a browser";
}
} // namespace
