#include "sim/model/color_samplers.h"

#include <algorithm>
#include <cmath>

#include "sim/model/script_error.h"

namespace vireola::sim {

int add_color_sampler(Document& doc, double x, double y) {
  if (doc.color_samplers.size() >= MAX_COLOR_SAMPLERS) {
    throw_general("The command \"Make\" is not currently available: a document holds at most " +
                  std::to_string(MAX_COLOR_SAMPLERS) + " color samplers.");
  }
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x >= doc.width ||
      y >= doc.height) {
    throw_general("The color sampler's position lies outside the document.");
  }
  ColorSampler s;
  s.id = doc.next_part_id++;
  s.x = x;
  s.y = y;
  doc.color_samplers.push_back(s);
  ++doc.revision;
  return s.id;
}

const ColorSampler& color_sampler(const Document& doc, int id) {
  auto it = std::find_if(doc.color_samplers.begin(), doc.color_samplers.end(),
                         [id](const ColorSampler& s) { return s.id == id; });
  if (it == doc.color_samplers.end()) throw_no_such_element();
  return *it;
}

void remove_color_sampler(Document& doc, int id) {
  color_sampler(doc, id);
  std::erase_if(doc.color_samplers, [id](const ColorSampler& s) { return s.id == id; });
  ++doc.revision;
}

}  // namespace vireola::sim
