#include "finishing/processed_document.h"

#include "conversion/curve_scripts.h"
#include "core/path_text.h"
#include "photoshop/script.h"
#include "sim/editor.h"
#include "sim/sim_application.h"

namespace vireola::testing {
namespace {

std::string curves_layer(const std::string& name, const std::string& points, bool visible) {
  return "createCurvesLayer();applyCurves([createChannelAdj(stringIDToTypeID(\"composite\"),[" +
         points + "])]);app.activeDocument.activeLayer.name=" + photoshop::js_string(name) +
         ";app.activeDocument.activeLayer.visible=" + (visible ? "true" : "false") + ";\n";
}

}  // namespace

ProcessedDocument build_processed_document(const std::filesystem::path& opened,
                                           const std::filesystem::path& source, int width,
                                           int height, const Fill& fill, ZoneBounds zone,
                                           const std::string& color_points) {
  TiffSpec spec;
  spec.width = std::uint32_t(width);
  spec.height = std::uint32_t(height);
  write_tiff(opened, spec, fill);
  sim::Editor& editor = sim::Editor::instance();
  ProcessedDocument doc;
  doc.id = editor.open_document(opened);

  std::string script(conversion::CURVES_LAYER_PRELUDE);
  script += curves_layer("COLOR", color_points, true);
  // Strong, differing bends: a correction left on cannot hide in the pixels.
  const char* bends[] = {"[0,60],[255,200]", "[0,0],[64,200],[255,255]", "[0,255],[255,0]",
                         "[0,30],[255,120]", "[0,0],[128,30],[255,255]", "[0,200],[255,220]",
                         "[0,90],[255,255]", "[0,0],[255,140]"};
  for (std::size_t i = 0; i < CORRECTIONS.size(); ++i) {
    script += curves_layer(CORRECTIONS[i].name, bends[i], CORRECTIONS[i].visible);
  }
  script +=
      "app.activeDocument.activeLayer=app.activeDocument.artLayers.getByName(\"WHITE "
      "BALANCE\");";
  sim::make_application()->do_javascript(script);

  AppState& state = app_state();
  state._vireola_doc_id = doc.id;
  state._open_vireola_ids.insert(doc.id);
  state._export_sources[path_text(opened.filename())] = source;
  state.last_zone_bounds = zone;
  return doc;
}

std::vector<std::string> visibilities(int document_id) {
  std::vector<std::string> out;
  const sim::Document model = sim::Editor::instance().document_model(document_id);
  for (auto it = model.layers.rbegin(); it != model.layers.rend(); ++it) {
    out.push_back(it->name + (it->visible ? "=1" : "=0"));
  }
  return out;
}

}  // namespace vireola::testing
