// The built-in lessons: the table the build compiled in, read on demand.
#include <algorithm>
#include <string>

#include "formats/error.h"
#include "formats/lesson_table.h"
#include "formats/setup.h"

namespace starsim::formats {

// Copies each entry's name and title in the table's order, leaving out the text, so listing
// lessons parses nothing.
std::vector<LessonEntry> Lessons() {
  std::vector<LessonEntry> lessons;
  for (const detail::EmbeddedLesson& lesson : detail::LessonTable()) lessons.push_back({lesson.name, lesson.title});
  return lessons;
}

// An exact match against the names in the table, without parsing any lesson text.
bool IsLesson(std::string_view name) {
  const auto table = detail::LessonTable();
  return std::any_of(table.begin(), table.end(), [name](const auto& lesson) { return lesson.name == name; });
}

// Searches the table on every call and parses the first entry with this name, so nothing is cached
// between calls.
Setup FindLesson(std::string_view name) {
  for (const detail::EmbeddedLesson& lesson : detail::LessonTable()) {
    if (lesson.name == name) return ParseSetup(lesson.text);
  }
  throw Error("there is no lesson named '" + ShowableText(name) + "'");
}

}  // namespace starsim::formats
