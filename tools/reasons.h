// Why a file could not be read or written, in the user's language: the
// reasons of the program's notices, which the batch prints, and those of the
// batch's own reads and writes, in the same words.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "days/dates_file.h"
#include "runtime/runtime.h"
#include "system/write_problem.h"

namespace pomurino::batch {

std::string ReadReason(PictureProblem problem);
std::string WriteReason(WriteProblem problem);

// Why a photo could not be read, from the reader's failure; for failures of
// no file (memory), what failed.
std::string ReasonOfReading(const Failure& failure, const std::filesystem::path& photo,
                            PhotoKind kind);
// The notice of a plug-in of the program that cannot be had (kPartMissing,
// kPartNotTrusted), naming it and its folder.
std::string PartReason(const Failure& part);
// Why a page could not be written to `target`, from the writer's failure.
std::string ReasonOfWriting(const Failure& failure, const std::filesystem::path& target);
// Why a dates file was refused: "line 3: the date is no date", or the
// reason for the whole file.
std::string ReasonOfDates(const days::DatesError& error);
// Why a folder could not be listed.
std::string ReasonOfListing(const std::error_code& error);

// A line of a program notice in the user's language: a reason the program
// gives, or a text of its own it asks or refuses with, translated; any other
// line (a file's name) as it is.
std::string NoticeLine(std::string_view line);

}  // namespace pomurino::batch
