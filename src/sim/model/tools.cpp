#include "sim/model/tools.h"

#include <algorithm>
#include <iterator>

namespace vireola::sim {
namespace {

// The tools of Photoshop's toolbar by their script IDs.
constexpr std::string_view TOOLS[] = {
    "moveTool",
    "artboardTool",
    "marqueeRectTool",
    "marqueeEllipTool",
    "marqueeSingleRowTool",
    "marqueeSingleColumnTool",
    "lassoTool",
    "polySelTool",
    "magneticLassoTool",
    "quickSelectTool",
    "magicWandTool",
    "magicLassoTool",
    "cropTool",
    "perspectiveCropTool",
    "sliceTool",
    "sliceSelectTool",
    "eyedropperTool",
    "3DMaterialSelectTool",
    "colorSamplerTool",
    "rulerTool",
    "textAnnotTool",
    "countTool",
    "spotHealingBrushTool",
    "magicStampTool",
    "patchSelection",
    "recomposeTool",
    "redEyeTool",
    "paintbrushTool",
    "pencilTool",
    "colorReplacementBrushTool",
    "wetBrushTool",
    "cloneStampTool",
    "patternStampTool",
    "historyBrushTool",
    "artBrushTool",
    "eraserTool",
    "backgroundEraserTool",
    "magicEraserTool",
    "gradientTool",
    "bucketTool",
    "blurTool",
    "sharpenTool",
    "smudgeTool",
    "dodgeTool",
    "burnInTool",
    "saturationTool",
    "penTool",
    "freeformPenTool",
    "curvaturePenTool",
    "addKnotTool",
    "deleteKnotTool",
    "convertKnotTool",
    "typeCreateOrEditTool",
    "typeVerticalCreateOrEditTool",
    "typeCreateMaskTool",
    "typeVerticalCreateMaskTool",
    "pathComponentSelectTool",
    "directSelectTool",
    "rectangleTool",
    "roundedRectangleTool",
    "ellipseTool",
    "polygonTool",
    "lineTool",
    "customShapeTool",
    "handTool",
    "zoomTool",
};

}  // namespace

bool is_tool_id(std::string_view id) {
  return std::find(std::begin(TOOLS), std::end(TOOLS), id) != std::end(TOOLS);
}

}  // namespace vireola::sim
