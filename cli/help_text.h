// The command's help: one text of sections, each for the commands it
// concerns, which --help prints (every line within 80 columns) and the
// manual page rowdecode.1 is made of.
//
// The sections and the options' texts (command_line.h) are written in a
// small markup: lines of words make paragraphs, which the printer wraps; a
// blank line ends one; a line "| ..." is kept as it is (tables, examples); a
// line "* HEAD" starts an entry, whose text follows in lines indented by
// two spaces, as the options' entries are printed; "@options" stands for
// the entries of the section's command's options, "@kinds" for the table of
// TIFF kinds.
#pragma once

#include <string>
#include <string_view>

#include "command_line.h"

namespace rowdecode::cli {

// The help of `topic`, a command, or Command::Help for all of it.
std::string HelpText(Command topic);

// What a bare rowdecode prints: the commands, and where the help is.
std::string ShortUsage();

// The manual page in roff (man(7)), of the same text as HelpText(Help).
std::string ManPage();

// The command's version, from its build.
std::string_view VersionText();

}  // namespace rowdecode::cli
