// tarvil-cli --structure: every structure of each file, read by the reader of
// the whole file, as a tree of aligned tables for people or as one JSON object
// per file and line for programs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "file/stream.h"
#include "pe/image.h"
#include "pe/node.h"
#include "sink.h"
#include "text/errors.h"

namespace tarvil::cli {

// The headers of the structure's tables: the form's four columns, shown
// through Tr. (Marked in structure.cpp, where the catalogue's extraction finds them.)
extern const char* const kStructureHeaders[4];

// The file name that stands for the names read from standard input.
inline constexpr std::string_view kStandardInput = "-";

// Reads each file in turn through a read-only FileStream that takes no lock and prints it to out
// as options say: as AppendStructure does, a JSON object followed by a line break. A file that
// cannot be opened still gives its object or heading, with the error, and is
// named on err. A file named "-" stands for the names read from names_in, each
// ended by names_separator (a line break, or a NUL byte for names that may hold
// one); empty names are passed over. Returns 0, or 1 when a file could not be
// opened or the output could not be written (after every file was tried).
int RunStructure(const std::vector<std::string>& files, const StructureOptions& options,
                 std::FILE* out, std::FILE* err, const pe::Limits& limits = pe::Limits{},
                 std::FILE* names_in = stdin, char names_separator = '\n');

// Reads the open file through positional reads (its read position stays) and
// appends its structure to sink, the fingerprints read only with
// options.fingerprints: with options.json, exactly what
// pe::Structure::WriteJson writes (the nodes with options.nodes), with no line
// break after it; without, the
// heading line "Файл: NAME", an "Ошибка: " line where the file is not read as
// PE, then the tree, each node's title indented by its depth over its rows
// and its warnings ("! " lines, "i " for notes); a title is followed by "[!]"
// (or "[i]") where the node or one below it has a warning (or only notes).
void AppendStructure(Sink& sink, Stream& file, const std::string& name,
                     const StructureOptions& options, const pe::Limits& limits = pe::Limits{});
// The same, the plain tree's rows made in scratch, whose memory is kept from
// one call to the next (a run over many files); what scratch holds after it
// is of no use to the caller.
void AppendStructure(Sink& sink, Stream& file, const std::string& name,
                     const StructureOptions& options, const pe::Limits& limits,
                     pe::NodeRows& scratch);

// Why a file could not be opened, as --structure says it: the error's own
// text ("Cannot open file NAME"), then ": " and the platform's reason where
// it gives one ("Cannot open file a.exe: No such file or directory").
std::string UnopenedText(const OpenFileError& error);

// The JSON object of a file that could not be opened: the keys of a file that
// is not PE, in the same order, with error set to why, no fingerprints, and
// with nodes an empty "nodes".
std::string UnopenedJson(const std::string& name, const std::string& why, bool nodes);

}  // namespace tarvil::cli
