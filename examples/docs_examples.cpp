// Holds the examples that the documents show to the files the tests build
// and run. In README.md and docs/*.md a block marked as an example,
//
//   <!-- example: examples/c_host.c -->
//   ```c
//   ...
//   ```
//
// must hold exactly the text of the file it names (from the source tree's
// root), and a block that carries no mark may not be one: neither C, C++ nor
// Python, nor shell lines that run rowdecode. Usage: docs_examples SOURCE_DIR
// Prints each mismatch as FILE:LINE: what, and exits 1 if there is any.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Languages whose blocks are programs, which the tests must build.
bool IsProgram(const std::string &language) {
    static const char *const programs[] = {"c", "cpp", "c++", "python", "py"};
    return std::find(std::begin(programs), std::end(programs), language) != std::end(programs);
}

// Whether a block's lines run the command: a line that begins with rowdecode
// or a path to it.
bool RunsTheCommand(const std::vector<std::string> &lines) {
    static const std::regex command(R"(^\s*(\S*/)?rowdecode(\s|$))");
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string &line) { return std::regex_search(line, command); });
}

// The mismatches of one document.
std::vector<std::string> Check(const fs::path &root, const fs::path &document) {
    static const std::regex mark(R"(^<!-- example: (\S+) -->$)");
    const std::string name = fs::relative(document, root).generic_string();
    const std::vector<std::string> lines = Lines(Text(document));
    std::vector<std::string> mismatches;
    const auto at = [&](size_t line) { return name + ":" + std::to_string(line + 1) + ": "; };
    std::string example;  // the file named by the mark on the line before
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch marked;
        if (std::regex_match(lines[i], marked, mark)) {
            example = marked[1];
            if (i + 1 == lines.size() || lines[i + 1].rfind("```", 0) != 0)
                mismatches.push_back(at(i) + "the mark of " + example + " stands before no block");
            continue;
        }
        if (lines[i].rfind("```", 0) != 0) {
            example.clear();
            continue;
        }
        const std::string language = lines[i].substr(3);
        size_t end = i + 1;
        while (end < lines.size() && lines[end].rfind("```", 0) != 0) ++end;
        const std::vector<std::string> block(lines.begin() + static_cast<long>(i) + 1,
                                             lines.begin() + static_cast<long>(end));
        if (!example.empty()) {
            const fs::path file = root / example;
            if (!fs::is_regular_file(file)) {
                mismatches.push_back(at(i) + "the example " + example + " is no file");
            } else {
                const std::vector<std::string> expected = Lines(Text(file));
                const auto differ =
                    std::mismatch(block.begin(), block.end(), expected.begin(), expected.end());
                if (differ.first != block.end() || differ.second != expected.end())
                    mismatches.push_back(
                        at(i + 1 + static_cast<size_t>(differ.first - block.begin())) +
                        "the block differs from " + example + " at its line " +
                        std::to_string(differ.second - expected.begin() + 1));
            }
        } else if (IsProgram(language) || RunsTheCommand(block)) {
            mismatches.push_back(at(i) +
                                 "a block of an example carries no mark <!-- example: FILE -->");
        }
        example.clear();
        i = end;
    }
    return mismatches;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: docs_examples SOURCE_DIR\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<fs::path> documents = {root / "README.md"};
    for (const fs::directory_entry &entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    std::sort(documents.begin() + 1, documents.end());
    bool matched = true;
    for (const fs::path &document : documents)
        for (const std::string &mismatch : Check(root, document)) {
            std::cout << mismatch << "\n";
            matched = false;
        }
    return matched ? 0 : 1;
}
