// The lessons' files as the build compiled them in (cmake/EmbedLessons.cmake
// writes the table from lessons/*.json); formats/setup.h's Lessons and
// FindLesson read it.
#pragma once

#include <span>
#include <string_view>

namespace starsim::formats::detail {

struct EmbeddedLesson {
  std::string_view name;   // the file's "name"
  std::string_view title;  // the file's "title"
  std::string_view text;   // the whole file
};

// In the order of the files' names.
std::span<const EmbeddedLesson> LessonTable();

}  // namespace starsim::formats::detail
