#include "hosts/qt/dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <cassert>
#include <vector>

#include "hosts/qt/dialog_fit.h"
#include "text/file_names.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Edit fields take the input method unless the program turned it off; fields
// of a later dialog start from Qt's own setting again.
void ApplyInputMethod(QWidget& dialog, const DialogSettings& settings) {
  if (settings.input_method_enabled) return;
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhLatinOnly);
  }
}

// A path the program can carry: it reads '\' (and the yen sign, its cp932
// twin) as a folder separator, so such a name would open another file than
// the one chosen. Any other letters travel.
bool HasProgramForm(const QString& path) {
  return FileSystemNameToProgram(QFile::encodeName(path).toStdString()).has_value();
}

// The filter as Qt reads it: Qt takes the patterns from a trailing
// parenthesis, so a label that does not end in its own patterns gets them.
QString NameFilter(const FileType& type) {
  QStringList patterns;
  for (const std::string& pattern : type.patterns) patterns << FromUtf8(pattern);
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  const QString label = FromUtf8(type.label);
  const QString details = u'(' + patterns.join(u' ') + u')';
  return label.endsWith(details) ? label : label + u' ' + details;
}

void ShowRefusal(QWidget* owner, const QString& caption, const QString& text) {
  FittedMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

// Qt's catalogue has no Japanese for the kind of a folder or a drive (the
// kind of a file is its MIME type's description, which follows the locale).
class JapaneseFileKinds final : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QStringLiteral("ドライブ");
    if (info.isDir()) return QStringLiteral("フォルダー");
    return QFileIconProvider::type(info);
  }
};

// Qt's widget dialog, so that it looks and behaves the same on every desktop,
// with the program's rules for what may be chosen.
class ProgramFileDialog final : public QFileDialog {
 public:
  ProgramFileDialog(QWidget* owner, const FileDialogRequest& request)
      : QFileDialog(owner), request_(request) {}

  // Call once the dialog has its mode: a pattern in the name field can then
  // always be taken, also where Qt would wait for the name of a file that
  // exists.
  void TakePatterns() {
    QLineEdit* field = NameField();
    if (!field) return;
    // After Qt's own handler, which turns the button on or off by the name.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& typed) {
      if (!IsPattern(typed)) return;
      if (QPushButton* button = AcceptButton()) button->setEnabled(true);
    });
    if (QPushButton* button = AcceptButton(); button && IsPattern(field->text())) {
      button->setEnabled(true);
    }
  }

  void accept() override {
    if (ListTypedPattern()) return;
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty()) {
      const QFileInfo info(chosen.first());
      // A folder is entered by Qt, not chosen; only a file name is checked.
      if (!info.isDir()) {
        if (!HasProgramForm(info.absoluteFilePath())) {
          ShowRefusal(this, windowTitle(),
                      QStringLiteral("「%1」にはこのプログラムで使えない文字が含まれています。\n"
                                     "別の名前を選んでください。")
                          .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
          return;
        }
        if (request_.allow_missing_file && !info.exists() && !info.absoluteDir().exists()) {
          ShowRefusal(this, windowTitle(),
                      QStringLiteral("フォルダ「%1」が見つかりません。")
                          .arg(QDir::toNativeSeparators(info.absolutePath())));
          return;
        }
      }
    }
    QFileDialog::accept();
  }

 private:
  static bool IsPattern(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

  QLineEdit* NameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

  QPushButton* AcceptButton() const {
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!buttons) return nullptr;
    return buttons->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open
                                                      : QDialogButtonBox::Save);
  }

  // A name with '*' or '?' is a pattern, never a file's name, as on the
  // system the program's dialog paths come from: the list shows the files
  // it matches ("*.jpg;*.png" several), a folder before it is entered, and
  // the dialog stays open. The file types stay as they are; choosing one
  // lists by it again.
  bool ListTypedPattern() {
    QLineEdit* field = NameField();
    auto* model = findChild<QFileSystemModel*>();
    if (!field || !model || !IsPattern(field->text())) return false;
    const QFileInfo typed(directory(), field->text());
    if (IsPattern(typed.path()) || !typed.absoluteDir().exists()) {
      ShowRefusal(this, windowTitle(),
                  QStringLiteral("フォルダ「%1」が見つかりません。")
                      .arg(QDir::toNativeSeparators(typed.absolutePath())));
      return true;
    }
    const QString patterns = typed.fileName();
    setDirectory(typed.absoluteDir());
    model->setNameFilters(patterns.split(u';', Qt::SkipEmptyParts));
    field->setText(patterns);
    return true;
  }

  const FileDialogRequest& request_;
};

// Qt's file dialog keeps the folders visited and the look of its list in
// the user's Qt settings (QtProject.conf in the configuration folder). The
// program keeps no settings of its own, so these go nowhere: nothing can be
// made under /dev/null, not even by root.
void KeepNoDialogSettings() {
  const QString nowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, nowhere);
  }
}

}  // namespace

MessageAnswer RunMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  const QMessageBox::Icon icon =
      request.icon == MessageIcon::kInformation ? QMessageBox::Information : QMessageBox::Critical;
  FittedMessageBox box(icon, FromUtf8(request.caption), FromUtf8(request.text),
                       QMessageBox::NoButton, owner);
  // Messages hold file names and typed text; none of it is markup.
  box.setTextFormat(Qt::PlainText);

  struct Choice {
    QAbstractButton* button;
    MessageAnswer answer;
  };
  std::vector<Choice> choices;
  auto add = [&](const QString& label, QMessageBox::ButtonRole role, MessageAnswer answer) {
    QPushButton* button = box.addButton(label, role);
    choices.push_back({button, answer});
    return button;
  };
  const QString cancel = QStringLiteral("キャンセル");
  MessageAnswer closed = MessageAnswer::kCancel;
  switch (request.buttons) {
    case MessageButtons::kOk: {
      QPushButton* ok = add(QStringLiteral("OK"), QMessageBox::AcceptRole, MessageAnswer::kOk);
      box.setDefaultButton(ok);
      box.setEscapeButton(ok);
      closed = MessageAnswer::kOk;
      break;
    }
    case MessageButtons::kOkCancel:
      box.setDefaultButton(add(QStringLiteral("OK"), QMessageBox::AcceptRole, MessageAnswer::kOk));
      box.setEscapeButton(add(cancel, QMessageBox::RejectRole, MessageAnswer::kCancel));
      break;
    case MessageButtons::kRetryCancel:
      box.setDefaultButton(
          add(QStringLiteral("再試行"), QMessageBox::AcceptRole, MessageAnswer::kRetry));
      box.setEscapeButton(add(cancel, QMessageBox::RejectRole, MessageAnswer::kCancel));
      break;
  }
  box.exec();
  // Esc and the close box press the escape button; the fallback covers a box
  // that was closed without any button, as on a desktop shutting down.
  for (const Choice& choice : choices) {
    if (box.clickedButton() == choice.button) return choice.answer;
  }
  return closed;
}

std::optional<std::string> RunInputBox(QWidget* owner, const InputBoxRequest& request,
                                       const DialogSettings& settings) {
  assert(request.max_length > 0 && "an input box must take at least one character");
  QDialog dialog(owner);
  dialog.setWindowTitle(FromUtf8(request.title));

  auto* prompt = new QLabel(FromUtf8(request.prompt), &dialog);
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  auto* field = new QLineEdit(&dialog);
  field->setMaxLength(request.max_length);
  field->setText(FromUtf8(request.default_text));
  // Selected, so that typing replaces the proposal instead of extending it.
  field->selectAll();
  field->setMinimumWidth(320);
  prompt->setBuddy(field);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(prompt);
  layout->addWidget(field);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  ApplyInputMethod(dialog, settings);
  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return field->text().toStdString();
}

std::optional<std::string> RunFileDialog(QWidget* owner, const FileDialogRequest& request,
                                         const DialogSettings& settings) {
  KeepNoDialogSettings();
  JapaneseFileKinds kinds;  // outlives the dialog that asks it
  ProgramFileDialog dialog(owner, request);
  // First, so that every later setting goes to Qt's own widgets.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowTitle(FromUtf8(request.title));
  dialog.setIconProvider(&kinds);
  const bool open = request.kind == FileDialogRequest::Kind::kOpen;
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open && !request.allow_missing_file ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, open || !request.confirm_overwrite);
  dialog.setDefaultSuffix(QString());
  // *.JPG lists x.jpg too, as on the system the program comes from.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

  QStringList filters;
  for (const FileType& type : request.file_types) filters << NameFilter(type);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  dialog.setDirectory(QFile::decodeName(request.start_folder.c_str()));
  if (!request.file_name.empty()) dialog.selectFile(FromUtf8(request.file_name));

  dialog.TakePatterns();
  ApplyInputMethod(dialog, settings);
  // The size of the small main window would cut names, sizes and dates short.
  dialog.resize(FileDialogSize(dialog));
  FitFileDialogColumns(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
}

}  // namespace pomurino
