// ICC colour profiles as a PNG carries them: whether a profile is fit to go
// into one, and the name it goes under.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rowdecode::cli {

// What makes `profile` unfit to describe the pixels of a grey PNG (`grey`)
// or an RGB one, as a phrase for a message ("it is 20 bytes long, ..."); an
// empty string when it is fit. A fit profile is as PNG readers check it: at
// least its 128-byte header and the count of its tags, as long as the size
// its header gives, with a profile's signature, of the PNG's colour space
// (GRAY or RGB), of a class that describes a device or colour space (not an
// abstract, device link or named colour profile), connected through XYZ or
// L*a*b*, and with its tag table and every tag inside it.
std::string IccProfileFault(std::span<const uint8_t> profile, bool grey);

// The profile that such a PNG takes: `profile` where it is fit, none where it
// is not, with IccProfileFault's phrase in *fault when fault is given.
std::span<const uint8_t> FitIccProfile(std::span<const uint8_t> profile, bool grey,
                                       std::string *fault = nullptr);

// The name of a fit profile in a PNG: its own description (the 'desc' tag,
// of either ICC version, in its first language) where that is text that a
// PNG keyword holds (printable Latin-1, no spaces at the ends nor two
// together, at most 79 bytes: a longer one is cut, and runs of spaces become
// one); "ICC profile" where it is not.
std::string IccProfileName(std::span<const uint8_t> profile);

// The description of any profile (its 'desc' tag, as IccProfileName reads
// it) in UTF-8, or an empty string where it has none that can be read.
std::string IccProfileDescription(std::span<const uint8_t> profile);

}  // namespace rowdecode::cli
