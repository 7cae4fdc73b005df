#pragma once
// The native side of the simulated editor's script objects: a small API over the document model
// and the Action Manager that the prelude (prelude/*.js) wraps in Photoshop's objects. Lives on
// the editor's thread.
// Failures of the model become Photoshop-style script errors (`e.number`, `e.message`).

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <string>

namespace vireola::sim {

class CustomOptions;
class Model;

class DomBridge : public QObject {
  Q_OBJECT
 public:
  DomBridge(Model& model, CustomOptions& options, QString version);

  Q_INVOKABLE QString version() const { return version_; }
  Q_INVOKABLE QVariantList documentIds() const;
  Q_INVOKABLE void checkDocument(int id);
  Q_INVOKABLE QString documentName(int id);
  Q_INVOKABLE int activeDocumentId();
  Q_INVOKABLE void closeDocument(int id, const QString& save_option);
  Q_INVOKABLE QVariantList layerIds(int doc_id);  // top-most first
  Q_INVOKABLE int layerByName(int doc_id, const QString& name);
  Q_INVOKABLE QString layerName(int doc_id, int layer_id);
  Q_INVOKABLE void togglePalettes();

  // Application settings.
  Q_INVOKABLE QString currentTool() const;
  Q_INVOKABLE void setCurrentTool(const QString& id);
  Q_INVOKABLE int displayDialogs() const;
  Q_INVOKABLE void setDisplayDialogs(int mode);
  Q_INVOKABLE int historyStates() const;
  Q_INVOKABLE void setHistoryStates(int n);
  Q_INVOKABLE QString maximizeCompatibility() const;  // "ALWAYS", "ASK", "NEVER"
  Q_INVOKABLE void setMaximizeCompatibility(const QString& value);
  Q_INVOKABLE QJSValue getCustomOptions(const QString& key);
  Q_INVOKABLE void putCustomOptions(const QString& key, const QJSValue& descriptor,
                                    bool persistent);
  Q_INVOKABLE void eraseCustomOptions(const QString& key);

  // Documents.
  Q_INVOKABLE QString documentMode(int id);
  Q_INVOKABLE int bitsPerChannel(int id);
  Q_INVOKABLE void setBitsPerChannel(int id, int bits);
  Q_INVOKABLE QString colorProfileName(int id);
  Q_INVOKABLE QString colorProfileType(int id);  // "NONE", "WORKING", "CUSTOM"
  Q_INVOKABLE void setColorProfileType(int id, const QString& type);
  Q_INVOKABLE void flatten(int id);

  // Layer order, image size and saving.
  Q_INVOKABLE void moveLayer(int doc_id, int layer_id, int relative_id, const QString& placement);
  Q_INVOKABLE int backgroundLayerId(int doc_id);
  Q_INVOKABLE QVariantList documentSize(int doc_id);  // [width, height] in pixels
  // Width and height in pixels and the resolution, each -1 when not given.
  Q_INVOKABLE void resizeImage(int doc_id, double width, double height, double resolution,
                               const QString& method);
  Q_INVOKABLE QString nativePath(const QString& text) const;
  // The file a document was opened from or saved as, in the platform's form; error 8103 for a
  // document that has none.
  Q_INVOKABLE QString documentFile(int doc_id);
  Q_INVOKABLE bool fileExists(const QString& path) const;
  Q_INVOKABLE void saveAsTiff(int doc_id, const QString& path, const QString& encoding,
                              bool embed_profile, bool as_copy, const QString& extension);

  // Action Manager: descriptors and references in the prelude's array form.
  Q_INVOKABLE double stringId(const QString& name);
  Q_INVOKABLE QString toStringId(double id);
  Q_INVOKABLE QJSValue executeAction(double event, const QJSValue& descriptor, int mode);
  Q_INVOKABLE QJSValue executeActionGet(const QJSValue& reference);

 private:
  template <class Fn>
  auto guarded(Fn&& fn) -> decltype(fn());
  // Throws a Photoshop-style error into the running script.
  void raise(int number, const std::string& message);

  Model& model_;
  CustomOptions& options_;
  QString version_;
};

}  // namespace vireola::sim
