// The CPU quota of a Linux process's control groups, read from the files
// that the kernel shows: the cgroup v2 cpu.max, or the v1 cpu controller's
// cpu.cfs_quota_us and cpu.cfs_period_us.
#pragma once

#include <filesystem>
#include <optional>

namespace rowdecode {

// The CPUs' worth of time (quota / period) that the control groups of this
// process allow it: the tightest on the path from its own group up to the
// root of the mounted hierarchy that it can see, of either version. None
// when no quota is set there or the files cannot be read. The files are
// read below root, "/" for the running process: root/proc/self/cgroup names
// the groups, root/proc/self/mountinfo where their hierarchies are mounted.
std::optional<double> CgroupCpuQuota(const std::filesystem::path &root);

}  // namespace rowdecode
