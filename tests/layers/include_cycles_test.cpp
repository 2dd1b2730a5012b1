// Finds include cycles under src/: a header and its source count as one unit, an edge
// runs from a unit to every unit whose header it includes, and a cycle is a strongly
// connected component of more than one unit. There must be none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

std::string unitOf(const fs::path& file, const fs::path& root) {
    return fs::relative(file, root).replace_extension().generic_string();
}

// Units of src/ and the units each includes, resolved as the build resolves them: from
// src/, or beside the including file.
Graph includeGraph(const fs::path& root) {
    const fs::path src = root / "src";
    const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    Graph graph;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string unit = unitOf(entry.path(), src);
        auto& edges = graph[unit];
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, includeLine)) continue;
            for (const fs::path& candidate :
                 {src / m[1].str(), entry.path().parent_path() / m[1].str()}) {
                if (fs::exists(candidate)) {
                    const std::string target = unitOf(fs::weakly_canonical(candidate), src);
                    if (target != unit) edges.insert(target);
                    break;
                }
            }
        }
    }
    return graph;
}

// Tarjan's strongly connected components; each of more than one unit, sorted.
std::set<std::vector<std::string>> cycles(const Graph& graph) {
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::set<std::vector<std::string>> found;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        const auto it = graph.find(v);
        if (it != graph.end()) {
            for (const auto& w : it->second) {
                if (!index.contains(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.contains(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.push_back(w);
        } while (w != v);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            found.insert(component);
        }
    };
    for (const auto& [unit, edges] : graph) {
        if (!index.contains(unit)) visit(unit);
    }
    return found;
}

std::string text(const std::vector<std::string>& component) {
    std::string line;
    for (const auto& unit : component) line += (line.empty() ? "" : " ") + unit;
    return line;
}

TEST(IncludeCycles, TarjanFindsEachComponentOnce) {
    const Graph graph = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a", "d"}},
                         {"d", {"e"}}, {"e", {"d"}}, {"f", {"a"}}};
    const std::set<std::vector<std::string>> expected = {{"a", "b", "c"}, {"d", "e"}};
    EXPECT_EQ(cycles(graph), expected);
    EXPECT_TRUE(cycles({{"x", {"y"}}, {"y", {}}}).empty());
}

TEST(IncludeCycles, NoneUnderSrc) {
    const Graph graph = includeGraph(HS_SOURCE_DIR);
    EXPECT_GT(graph.size(), 100u);
    for (const auto& component : cycles(graph)) {
        ADD_FAILURE() << "an include cycle (where two need each other, give one of them an "
                         "interface the other implements): "
                      << text(component);
    }
}

}  // namespace
