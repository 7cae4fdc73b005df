#pragma once
// The cancel check and the bookkeeping of processed documents (the positives that finished runs
// left open in Photoshop for the finishing tools). All of it runs on worker threads.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "photoshop/application.h"

namespace vireola::photoshop {

// The open-documents script: the ids of every open document, in Photoshop's order, joined by
// "," (an empty text when none is open). Also the conversion run's open-document guard sends it.
inline constexpr const char* OPEN_DOC_IDS_JSX =
    "var r=[];for(var i=0;i<app.documents.length;i++)r.push(app.documents[i].id);r.join(\",\");";

// The palette toggle the run uses to hide Photoshop's palettes and the cancel and crash paths
// use to show them again.
inline constexpr const char* TOGGLE_PALETTES_JSX = "app.togglePalettes();";

// When no cancel was requested: false, with no Photoshop call. Otherwise closes the run's
// document (step "cancel_close") and shows the palettes again if the run hid them (step
// "cancel_restore_palettes"), swallowing any failure of that, writes "Cancelled by user" and
// the link line, and returns true. Leaves `cancel_requested` and `_vireola_doc_id` as they are.
bool check_cancel();

// Prunes `_open_vireola_ids` to the documents still open in Photoshop. True when one of them is
// still open, or when that cannot be found out (warning record "Open documents not read: ...");
// false when none is, after posting the three finishing-button hides of the window shell
// (core/shell.h) to the window thread, in the order sat mask, local contrast, export.
bool _vireola_doc_open(const ApplicationPtr& app);

// The script that closes, without saving, the open document whose id is `_vireola_doc_id`.
std::string _close_vireola_doc_jsx();
// The same for a given id; with none the script fails when run.
std::string close_doc_jsx(std::optional<std::int64_t> doc_id);

// Reads the open-documents script's result: none, empty or another false value gives no ids;
// blank pieces are skipped; each other piece is a decimal number (white space around it
// allowed) truncated toward zero. Throws vireola::Error naming the piece when one is not a
// number. A piece too large for any document id matches none and is left out.
std::set<std::int64_t> read_open_doc_ids(const ScriptValue& result);

// Removes from `_open_vireola_ids` every id not in `open_ids`, adding none; true when an id is
// left.
bool prune_open_vireola_ids(const std::set<std::int64_t>& open_ids);

}  // namespace vireola::photoshop
