#include "run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>

#include "output.h"
#include "steps.h"
#include "structure.h"
#include "text/tr.h"

namespace tarvil::cli {

namespace {

constexpr const char* kProgram = "tarvil-cli";

constexpr const char* kDescription =
    "Replays the user's actions on the Tarvil main window and its save dialog, without a "
    "display, and prints the window's state after each action. With --structure, prints every "
    "structure of each FILE instead.";

constexpr const char* kStepsIntro =
    "Steps (one argument each, run in order; '=' splits at its first occurrence):\n";

constexpr const char* kOutputHelp =
    R"(Output: after each step, with --json one JSON object per line with the keys step, error,
message, visible, lsvData, lsvHex, labSize, edtAddr, edtFileName, enabled, position and
save; without --json, the tables and texts the step changed, aligned for reading. The
step structure then prints the structure of the open file as --structure does: with
--json as the last key, structure, of its object; without, after its lines.

Meanings: with --meanings, the data table (lsvData) tells what its values mean. Without
--json it gains a fifth column, "Смысл": the meaning's text, then its constant names in
brackets. With --json each object gains the key lsvDataMeanings after lsvData, an array as
long as lsvData: for each row null, or {"text": TEXT, "names": [NAME, ...]}, where a date
row also has "utc": "YYYY-MM-DDTHH:MM:SSZ", or null for no date.

Exit status: 0 when every step ran (whatever errors the window showed); 1 when a step
clicked a disabled button (nothing after it runs) or the output could not be written;
2 for a usage error (nothing runs).

Structure: tarvil-cli --structure [--json] [--meanings] [--fingerprints] [--strings
[--min-length N]] [--nodes] [-0] FILE...
reads each FILE (read-only) as the Windows loader maps it, PE32 and PE32+ alike, and
prints every structure it holds:
without --json the tree of nodes, each title indented by its depth with its count of
entries in brackets, over an aligned table of the columns Физ, Вирт, Имя, Значение (and
Смысл with --meanings), then its warnings, a line each: "! ROW: TEXT" ("i " for a note);
a title ends in [!] (or [i]) where it or a node below it has a warning (or only notes).
With --json one object per FILE per line, with the keys file,
error (null, or why FILE is not read as PE), format ("PE32", "PE32+" or null), machine,
timestamp, characteristics, image_base, entry_rva, subsystem, dll_characteristics,
checksum, size_of_image, size_of_headers, directories, sections, imports, delay_imports,
bound_imports, exports, resources, version, relocations, debug, tls, load_config,
exceptions, clr, rich, certificates, overlay, signature, fingerprints, strings, warnings and, with
--nodes, nodes (the tree); null or [] where FILE has none. The fingerprints (MD5, SHA-1,
SHA-256, import hash, entropies, computed checksum and the warning checksum-mismatch) read
every byte and come only with --fingerprints: without it the tree has no node Отпечатки and
fingerprints and each section's entropy are null. The strings (--strings: runs of at least
--min-length printable characters, 4 unless told, ASCII and UTF-16LE, as GNU strings -a
finds them) come in the node Строки and the key strings, null without the flag. The step
structure follows these flags.
Numbers are JSON numbers (64-bit values whole), strings UTF-8, bytes 80h and up of names
as their Windows-1251 characters. The man page describes every key. Steps do not mix
with --structure (a usage error; write ./dos for a file named like a step). A FILE - reads
the names of files from standard input, one a line, or ended by NUL bytes with -0, and
reads each as it comes: find DIR -type f -print0 | tarvil-cli --structure --json -0 -
scans a whole tree in one process (write ./- for a file named -). Exit status:
0, or 1 when a FILE could not be opened (its object or heading says so, after the other
files are printed) or the output could not be written; 2 for a usage error.)";

// The list of steps, one line each, then what the program prints and returns.
std::string StepsHelp() {
  size_t width = 0;
  for (const StepRow& row : StepTable()) width = std::max(width, row.Usage().size());
  std::string help = kStepsIntro;
  for (const StepRow& row : StepTable()) {
    const std::string usage = row.Usage();
    help += "  " + usage + std::string(width + 2 - usage.size(), ' ') + row.Description() + "\n";
  }
  return help + "\n" + kOutputHelp;
}

// Says what is wrong with the command line and how to read the usage.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for the list of steps.\n", kProgram,
               problem.c_str(), kProgram);
  return kExitUsage;
}

}  // namespace

int RunSteps(const std::vector<std::string>& args, OutputOptions options, std::FILE* out,
             std::FILE* err, FileSystem fs) {
  std::string problem;
  const std::optional<std::vector<Step>> steps = ParseSteps(args, &problem);
  if (!steps) {
    std::fprintf(err, "%s: %s\nRun '%s --help' for the list of steps.\n", kProgram, problem.c_str(),
                 kProgram);
    return kExitUsage;
  }

  Sink sink(out);
  std::unique_ptr<Printer> printer;
  StructureOptions structure;
  structure.fingerprints = options.fingerprints;
  structure.nodes = options.nodes;
  structure.strings = options.strings;
  structure.min_length = options.min_length;
  if (options.json) {
    printer = std::make_unique<JsonPrinter>(sink, options.meanings, structure);
  } else {
    printer = std::make_unique<HumanPrinter>(sink, options.meanings, structure);
  }
  // The model may hold a large listing; keep it off the stack.
  auto session = std::make_unique<Session>(std::move(fs));
  session->KeepMeanings(options.meanings);
  for (size_t i = 0; i < steps->size(); ++i) {
    const Step& step = (*steps)[i];
    printer->Before(session->model());
    const StepOutcome outcome = session->Run(step);
    if (outcome.disabled) {
      sink.Flush();
      std::fprintf(err, "%s: step %zu \"%s\": the button \"%s\" (%s) is disabled\n", kProgram,
                   i + 1, step.text.c_str(), Tr(ButtonCaption(*outcome.disabled)),
                   ButtonName(*outcome.disabled));
      return kExitStopped;
    }
    printer->After(step, outcome, session->model());
  }
  if (!sink.Flush()) {
    std::fprintf(err, "%s: cannot write the output\n", kProgram);
    return kExitStopped;
  }
  return kExitOk;
}

int Main(int argc, char** argv) {
  CLI::App app(kDescription, kProgram);
  OutputOptions options;
  std::vector<std::string> args;
  bool structure = false;
  app.add_flag("--structure", structure,
               "print every structure of each FILE instead of replaying steps (see Structure)");
  app.add_flag("--json", options.json, "print one JSON object per step or FILE (JSON Lines)");
  app.add_flag("--meanings", options.meanings,
               "say what the data table's values mean (see Meanings below)");
  app.add_flag("--fingerprints", options.fingerprints,
               "with --structure or the step structure, also the fingerprints, which read every "
               "byte: MD5, SHA-1, SHA-256, import hash, entropies, computed checksum");
  app.add_flag("--nodes", options.nodes,
               "with --json and --structure or the step structure, also the display tree as the "
               "key nodes");
  app.add_flag("--strings", options.strings,
               "with --structure or the step structure, also the printable strings of the whole "
               "file, ASCII and UTF-16LE, as strings -a and strings -a -e l find them");
  app.add_option("--min-length", options.min_length,
                 "with --strings, the shortest string taken, in characters (default 4)")
      ->check(CLI::Range(1u, 1'000'000u).description(""))
      ->type_name("N");
  bool nul_names = false;
  app.add_flag("-0,--null", nul_names,
               "with --structure, the names that FILE - reads from standard input end with a NUL "
               "byte, not a line break (as find -print0 writes them)");
  app.add_option("STEP", args, "the user's actions, in order (see below); FILE... with --structure")
      ->type_name("");
  app.set_version_flag("--version", std::string(kProgram) + " " + TARVIL_VERSION,
                       "print the program's name and version and exit");
  // An argument no option takes is kept, so that the first one is named as
  // the unknown option it is rather than in the parser's own words.
  app.allow_extras();
  app.footer(StepsHelp());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    return UsageError("unknown option " + extras.front());
  }
  if (args.empty()) {
    return UsageError(structure ? "--structure needs at least one FILE (or - to read the names "
                                  "from standard input)"
                                : "no STEP given: name the user's actions in order, or give "
                                  "--structure FILE...");
  }
  if (nul_names &&
      (!structure || std::find(args.begin(), args.end(), kStandardInput) == args.end())) {
    std::fprintf(stderr,
                 "%s: -0 is for the names that --structure reads from standard input (FILE -)\n"
                 "Run '%s --help' for the list of steps.\n",
                 kProgram, kProgram);
    return kExitUsage;
  }
  if (structure) {
    for (const std::string& arg : args) {
      if (ParseStep(arg)) {
        std::fprintf(stderr,
                     "%s: \"%s\" is a step; steps do not mix with --structure (write ./%s for a "
                     "file of that name)\nRun '%s --help' for the list of steps.\n",
                     kProgram, arg.c_str(), arg.c_str(), kProgram);
        return kExitUsage;
      }
    }
    StructureOptions what;
    what.json = options.json;
    what.meanings = options.meanings;
    what.fingerprints = options.fingerprints;
    what.nodes = options.nodes;
    what.strings = options.strings;
    what.min_length = options.min_length;
    return RunStructure(args, what, stdout, stderr, pe::Limits{}, stdin, nul_names ? '\0' : '\n');
  }
  return RunSteps(args, options, stdout, stderr);
}

}  // namespace tarvil::cli
