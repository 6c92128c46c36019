// Scenarios as text: lines into steps, each checked against the table of
// steps as it is read (scenario_runner.cpp), so a script that does not
// parse fails before any module code runs.
#include "host/reference/scenario.h"

#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/reference/scenario_steps.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace qem::host {
using scenario::at;
using scenario::bad;
using scenario::hexDigit;
namespace {

std::string trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return std::string(s.substr(a, b - a + 1));
}

// The module's form of a token's text: its UTF-8 characters converted,
// escaped bytes as they are. A text that cannot be converted keeps the bytes
// as written and records why.
class ModuleText {
public:
    explicit ModuleText(Token& token) : token_(token) {}
    ~ModuleText() { flush(); }
    void character(char c) {
        token_.written += c;
        pending_ += c;
    }
    void escaped(char byte) {
        flush();
        token_.written += byte;
        token_.text += byte;
    }
    void flush() {
        if (pending_.empty()) return;
        try {
            token_.text += utf8ToAnsi(pending_);
        } catch (const NotUtf8& e) {
            token_.text += pending_;
            if (token_.problem.empty())
                token_.problem = std::string(e.what()) + ": scenarios are UTF-8 (in a quoted text \\x" +
                                 hexString(e.byte(), 2).substr(2) + " is that byte itself)";
        } catch (const TextError& e) {
            token_.text += pending_;
            if (token_.problem.empty()) token_.problem = e.what();
        }
        pending_.clear();
    }

private:
    Token& token_;
    std::string pending_;
};

// Splits one line into tokens; stops at a comment.
std::vector<Token> tokenize(std::string_view line, const std::string& where) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A comment: the rest of a line that starts with '#', or of a line
        // after " # ". "#FF0000" and "dsp#1" are tokens.
        if (c == '#' && (out.empty() || i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) break;
        Token t;
        // key=... where key is a plain word
        std::size_t j = i;
        while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '-' || line[j] == '_'))
            ++j;
        if (j > i && j < line.size() && line[j] == '=') {
            t.key = std::string(line.substr(i, j - i));
            i = j + 1;
        }
        if (i < line.size() && line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            ModuleText text(t);
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    text.character(d);
                    continue;
                }
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                case 'n': text.escaped('\n'); break;
                case 'r': text.escaped('\r'); break;
                case 't': text.escaped('\t'); break;
                case '0': text.escaped('\0'); break;
                case '\\': text.escaped('\\'); break;
                case '"': text.escaped('"'); break;
                case 'x': {
                    int h = i < line.size() ? hexDigit(line[i]) : -1;
                    int l = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
                    if (h < 0 || l < 0) throw ScriptError(where + "bad escape '\\x' (two hex digits follow it)");
                    text.escaped(static_cast<char>(h * 16 + l));
                    i += 2;
                    break;
                }
                default: throw ScriptError(where + "unknown escape '\\" + std::string(1, e) + "'");
                }
            }
            text.flush();
            if (!closed) throw ScriptError(where + "unterminated text '\"" + t.written + "'");
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                throw ScriptError(where + "text runs into '" + std::string(line.substr(i, 1)) + "'");
        } else {
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                if (line[i] == '"') throw ScriptError(where + "stray '\"' in '" + std::string(line.substr(start)) + "'");
                ++i;
            }
            ModuleText text(t);
            for (char d : line.substr(start, i - start)) text.character(d);
            text.flush();
            if (t.key.empty() && t.written.empty()) continue;
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool isDefineName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// The line with every ${NAME} replaced by its value.
std::string substitute(const std::string& source, const ScriptDefines& defines, const std::string& where) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t open = source.find("${", at);
        if (open == std::string::npos) return out + source.substr(at);
        std::size_t close = source.find('}', open + 2);
        if (close == std::string::npos) throw ScriptError(where + "'${' without its '}'");
        const std::string name = source.substr(open + 2, close - open - 2);
        auto it = defines.find(name);
        if (!isDefineName(name) || it == defines.end())
            throw ScriptError(where + "no value for ${" + name + "} (give one: --define " + name + "=VALUE)");
        out += source.substr(at, open - at) + it->second;
        at = close + 1;
    }
}

// Arguments the module never sees: paths and mark names. Any character the
// file system and the user allow is theirs.
bool hostOnly(const Step& s, std::size_t i) {
    if (s.verb == "png" || s.verb == "mark") return true;
    return s.verb == "audio" && i == 2 && s.args.size() > 2 && (s.args[1].text == "file" || s.args[1].text == "raw");
}

Step makeStep(const std::string& file, int line, const std::string& written, const ScriptDefines& defines) {
    Step s;
    s.file = file;
    s.line = line;
    const std::string where = file + ":" + std::to_string(line) + ": ";
    // A NUL byte would end the message that names it: say where it is.
    if (std::size_t nul = written.find('\0'); nul != std::string::npos)
        throw ScriptError(where + "a NUL byte at column " + std::to_string(nul + 1) +
                          ": a scenario is text (\\0 in a quoted text writes one)");
    const std::string source = substitute(written, defines, where);
    s.source = trim(source);
    std::vector<Token> tokens = tokenize(source, where);
    if (tokens.empty()) return s;
    if (!tokens[0].key.empty() || tokens[0].quoted) throw ScriptError(at(s) + "a step starts with its name, not '" + tokens[0].written + "'");
    s.verb = tokens[0].written;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].key.empty()) {
            if (!s.options.empty()) bad(s, "'" + tokens[i].written + "' after the options");
            s.args.push_back(std::move(tokens[i]));
        } else {
            std::string key = tokens[i].key;
            if (s.options.count(key)) bad(s, "option '" + key + "=' given twice");
            s.options[key] = std::move(tokens[i]);
        }
    }
    scenario::checkStep(s);
    // Every text that reaches the module, or is compared with one of its
    // texts, must be one the module's code page holds.
    for (std::size_t i = 0; i < s.args.size(); ++i)
        if (!s.args[i].problem.empty() && !hostOnly(s, i)) bad(s, s.args[i].problem);
    for (const auto& [key, token] : s.options)
        if (!token.problem.empty() && key != "since") bad(s, token.problem);
    return s;
}


} // namespace

std::string scenario::at(const Step& s) { return s.file + ":" + std::to_string(s.line) + ": "; }

[[noreturn]] void scenario::bad(const Step& s, const std::string& message) { throw ScriptError(at(s) + message); }

bool addDefine(const std::string& assignment, ScriptDefines& defines) {
    std::size_t eq = assignment.find('=');
    if (eq == std::string::npos || !isDefineName(std::string_view(assignment).substr(0, eq))) return false;
    defines[assignment.substr(0, eq)] = assignment.substr(eq + 1);
    return true;
}

Script parseScript(const std::string& text, const std::string& name, const std::string& dir,
                   const ScriptDefines& defines) {
    Script script;
    script.name = name;
    script.dir = dir;
    // Editors on Windows may start a UTF-8 file with a byte order mark.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::istringstream in(text.compare(0, kBom.size(), kBom) == 0 ? text.substr(kBom.size()) : text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        Step s = makeStep(name, number, line, defines);
        if (!s.verb.empty()) script.steps.push_back(std::move(s));
    }
    return script;
}

Script loadScript(const std::string& path, const ScriptDefines& defines) {
    // A device would read as nothing (NUL: a scenario that passes) or never
    // end (AUX, a FIFO): refused by what it is.
    if (auto other = notAFile(path)) throw ScriptError(path + ": is " + *other + ", not a scenario");
    std::ifstream in(platformPath(path), std::ios::binary);
    if (!in) throw ScriptError(path + ": cannot open the scenario");
    std::stringstream text;
    text << in.rdbuf();
    std::string dir = pathText(utf8Path(path).parent_path());
    return parseScript(text.str(), path, dir, defines);
}

Script parseInline(const std::string& steps, const ScriptDefines& defines) {
    Script script{"-e", ".", {}};
    std::string current;
    bool inText = false;
    int number = 0;
    auto flush = [&] {
        ++number;
        Step s = makeStep("-e", number, current, defines);
        if (!s.verb.empty()) script.steps.push_back(std::move(s));
        current.clear();
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        char c = steps[i];
        if (inText && c == '\\' && i + 1 < steps.size()) {
            // An escape inside a text: the next byte is part of it ("\\", "\"").
            current += c;
            current += steps[++i];
            continue;
        }
        if (c == '"') inText = !inText;
        if ((c == ';' || c == '\n') && !inText) {
            flush();
            continue;
        }
        current += c;
    }
    flush();
    return script;
}

} // namespace qem::host
