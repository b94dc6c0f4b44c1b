#pragma once

#include <sys/stat.h>

#include <string_view>

/// `--json -` and `--html -`: the FILE that stands for standard output.
constexpr std::string_view kStandardOutputName = "-";

/// The descriptor that `path` names as the system's own names for open
/// descriptors do (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
/// /proc/self/fd/N), or -1. Opening such a name anew would start a file
/// over at its first byte, or fail for a pipe; it is written through the
/// descriptor itself instead, where it stands and as it was opened.
int DescriptorNamedBy(std::string_view path);

/// Notes which descriptors the program was started with, before it opens
/// one of its own: only those are written through (see InheritedDescriptor).
void NoteInheritedDescriptors();

/// DescriptorNamedBy(path) when the program was started with that
/// descriptor open, else -1: a name of one of the run's own files (the log,
/// the board's lock) is never written through.
int InheritedDescriptor(std::string_view path);

/// "/dev/stdout" when the program was started with standard output open,
/// else empty: the name by which an output sent to standard output is
/// checked against the board's files, which the shell may have opened it on
/// (`>>callers.log`).
std::string_view CheckedStandardOutput();

/// True when the output at `path` goes to standard output: `-`, an empty
/// path, or a name of descriptor 1.
bool GoesToStandardOutput(std::string_view path);

/// GoesToStandardOutput, or `path` names the file or pipe that standard
/// output was given on (`--html out.txt >>out.txt`), which a writer reaches
/// through that descriptor too. A character device (a terminal, /dev/null)
/// takes several outputs and is not counted.
bool ReachesStandardOutput(std::string_view path);

/// A descriptor the program was started with, open for writing on the file
/// that `st` describe, or -1: an output that reaches that file by another
/// name (a link to /dev/stdout, or its path) is written through it too, so
/// that it is appended to as the shell opened it and never replaced.
int InheritedDescriptorOn(const struct stat& st);
