// The CPU quota read from fixture directories laid out as the kernel shows
// control groups: cgroup v2 (cpu.max) and v1 (the cpu controller's cfs
// files), mounted at the root of the hierarchy or, in a container, at a
// group of it.
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace rowdecode::testing {
namespace {

namespace fs = std::filesystem;

// Writes a fixture: file paths below the fixture's root and their contents.
fs::path Fixture(const std::string &name, const std::map<std::string, std::string> &files) {
    const fs::path root = fs::path(::testing::TempDir()) / ("cpu_quota_" + name);
    // Clears what an earlier run left under the same name, since a stray cpu.max could change the
    // quota found.
    fs::remove_all(root);
    for (const auto &[path, text] : files) {
        // With no files the loop does nothing and the root is not created, so that case hands over
        // a path that does not exist.
        fs::create_directories((root / path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is written out
        // before anything reads it.
        std::ofstream(root / path) << text;
    }
    return root;
}

// The fourth field is the group that the mount shows at its mount point: / here, /docker/abc in
// the container case, where the group's files therefore lie directly in sys/fs/cgroup.
const std::string kV2Mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// Only the second line names the cpu controller; the tmpfs and memory mounts are there to be
// passed over.
const std::string kV1Mounts =
    "30 24 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "31 30 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "32 30 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";

struct QuotaCase {
    const char *name;
    // Paths are relative to the fixture's root, which stands in for / when the quota is read.
    std::map<std::string, std::string> files;
    // In CPUs, the quota divided by its period; empty when no limit is found.
    std::optional<double> quota;
};

// The expected value is the smallest quota over period from the group up to the mount point. In
// "v2 tighter above" the group allows 400000 / 100000 = 4 and its parent 1.5, so 1.5 holds. For v1
// a quota of -1 sets no limit, so group /a/b takes 300000 / 100000 = 3 from /a. Text that is not a
// number, as in the last case, counts as no limit.
TEST(CpuQuota, TheTightestOnThePathOfEitherVersion) {
    const QuotaCase cases[] = {
        {"v2 unlimited",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/user.slice/job\n"},
          {"sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 in the group",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/user.slice/job\n"},
          {"sys/fs/cgroup/user.slice/job/cpu.max", "250000 100000\n"}},
         2.5},
        {"v2 tighter above",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/user.slice/job\n"},
          {"sys/fs/cgroup/user.slice/job/cpu.max", "400000 100000\n"},
          {"sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n"},
          {"sys/fs/cgroup/cpu.max", "max 100000\n"}},
         1.5},
        {"v2 tighter below",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/user.slice/job\n"},
          {"sys/fs/cgroup/user.slice/job/cpu.max", "100000 100000\n"},
          {"sys/fs/cgroup/user.slice/cpu.max", "800000 100000\n"}},
         1.0},
        {"v2 container: its group at the mount point",
         {{"proc/self/mountinfo",
           "40 35 0:30 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {"proc/self/cgroup", "0::/docker/abc\n"},
          {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2.0},
        {"v2 namespaced: a group outside the mount reads the mount point",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/../../elsewhere\n"},
          {"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         0.5},
        {"v1 cfs quota",
         {{"proc/self/mountinfo", kV1Mounts},
          {"proc/self/cgroup", "5:memory:/a\n4:cpu,cpuacct:/a/b\n"},
          {"sys/fs/cgroup/cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         3.0},
        {"v1 unlimited",
         {{"proc/self/mountinfo", kV1Mounts},
          {"proc/self/cgroup", "4:cpu,cpuacct:/\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"hybrid: v1 cpu and v2 without it",
         {{"proc/self/mountinfo",
           kV1Mounts + "33 30 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {"proc/self/cgroup", "4:cpu,cpuacct:/x\n0::/x\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "25000\n"}},
         2.0},
        {"no cgroup files", {}, std::nullopt},
        {"unreadable quota",
         {{"proc/self/mountinfo", kV2Mount},
          {"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/cpu.max", "lots 100000\n"}},
         std::nullopt},
    };
    // Numbers the fixtures, so each case has a directory of its own and the names, which contain
    // spaces and colons, stay out of the paths.
    int k = 0;
    for (const QuotaCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> quota = CgroupCpuQuota(Fixture(std::to_string(k++), c.files));
        // ASSERT rather than EXPECT, because the comparison below reads c.quota whenever quota
        // holds a value. A mismatch here ends the test, leaving the later cases unrun.
        ASSERT_EQ(quota.has_value(), c.quota.has_value());
        if (quota) {
            EXPECT_DOUBLE_EQ(*quota, *c.quota);
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
