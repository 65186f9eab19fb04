#include "cpu_quota.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rowdecode {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

bool Lists(const std::string &commaList, const std::string &name) {
    const std::vector<std::string> names = Split(commaList, ',');
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> Lines(const fs::path &file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first whitespace-separated words of a file, or none.
std::vector<std::string> Words(const fs::path &file) {
    std::vector<std::string> words;
    std::ifstream in(file);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::optional<double> Number(const std::string &text) {
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception &) {}
    return {};
}

// quota / period when both are numbers and the quota is a positive limit.
std::optional<double> Ratio(const std::string &quota, const std::string &period) {
    const std::optional<double> q = Number(quota), p = Number(period);
    if (!q || !p || *q <= 0 || *p <= 0) return {};
    return *q / *p;
}

// The quota that one group directory sets: v2 "cpu.max" holds "max PERIOD"
// or "QUOTA PERIOD"; v1 holds the two numbers in files of their own, -1 for
// none.
std::optional<double> QuotaOf(const fs::path &group, bool v2) {
    if (v2) {
        const std::vector<std::string> words = Words(group / "cpu.max");
        if (words.size() != 2) return {};
        return Ratio(words[0], words[1]);
    }
    const std::vector<std::string> quota = Words(group / "cpu.cfs_quota_us"),
                                   period = Words(group / "cpu.cfs_period_us");
    if (quota.size() != 1 || period.size() != 1) return {};
    return Ratio(quota[0], period[0]);
}

// A mounted hierarchy: the group shown at its mount point and where that is.
struct Mount {
    std::string groupRoot, mountPoint;
};

// The cgroup2 mount (v2) or the mount of the v1 cpu controller, from
// mountinfo: "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE
// SUPEROPTIONS".
std::optional<Mount> FindMount(const std::vector<std::string> &mountInfo, bool v2) {
    for (const std::string &line : mountInfo) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream left(line.substr(0, dash)), right(line.substr(dash + 3));
        std::string id, parent, device, root, point, type, source, options;
        if (!(left >> id >> parent >> device >> root >> point)) continue;
        if (!(right >> type >> source >> options)) continue;
        if (v2 ? type == "cgroup2" : type == "cgroup" && Lists(options, "cpu"))
            return Mount{root, point};
    }
    return {};
}

// The process's group in the hierarchy, from /proc/self/cgroup:
// "0::PATH" for v2, "ID:CONTROLLERS:PATH" for v1.
std::optional<std::string> FindGroup(const std::vector<std::string> &cgroups, bool v2) {
    for (const std::string &line : cgroups) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string id = line.substr(0, first),
                          controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? id == "0" && controllers.empty() : Lists(controllers, "cpu"))
            return line.substr(second + 1);
    }
    return {};
}

// The tightest quota from the process's group of one version up to the
// mount point of its hierarchy.
std::optional<double> TightestOnPath(const fs::path &root, bool v2) {
    const std::optional<Mount> mount = FindMount(Lines(root / "proc/self/mountinfo"), v2);
    const std::optional<std::string> group = FindGroup(Lines(root / "proc/self/cgroup"), v2);
    if (!mount || !group) return {};
    // The part of the group's path below the group shown at the mount point;
    // a group outside what the mount shows leaves the mount point alone.
    std::string below;
    if (mount->groupRoot == "/")
        below = *group;
    else if (group->rfind(mount->groupRoot, 0) == 0)
        below = group->substr(mount->groupRoot.size());
    const fs::path top = root / fs::path(mount->mountPoint).relative_path();
    const fs::path relative = fs::path(below).relative_path().lexically_normal();
    fs::path dir = top;
    if (!relative.empty() && *relative.begin() != "." && *relative.begin() != "..")
        for (const fs::path &part : relative)
            if (!part.empty()) dir /= part;
    std::optional<double> tightest;
    for (;; dir = dir.parent_path()) {
        if (const std::optional<double> quota = QuotaOf(dir, v2))
            tightest = std::min(tightest.value_or(*quota), *quota);
        if (dir == top || dir == dir.parent_path()) break;
    }
    return tightest;
}

}  // namespace

std::optional<double> CgroupCpuQuota(const std::filesystem::path &root) {
    const std::optional<double> v1 = TightestOnPath(root, false), v2 = TightestOnPath(root, true);
    if (v1 && v2) return std::min(*v1, *v2);
    return v1 ? v1 : v2;
}

}  // namespace rowdecode
