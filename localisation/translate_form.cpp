#include "localisation/translate_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <array>

#include "desktop/clickable_label.h"
#include "desktop/desktop.h"
#include "desktop/failure_report.h"
#include "desktop/pixel_font.h"
#include "desktop/screen_centre.h"
#include "localisation/language.h"
#include "localisation/restart_script.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"

static void RegisterLanguagePictures() { Q_INIT_RESOURCE(flags); }

namespace pelmark {
namespace {

constexpr int kClientWidth = 622;
constexpr int kClientHeight = 227;
constexpr int kItemHeight = 18;
constexpr int kPictureSize = 16;
constexpr int kButtonRowHeight = 39;
constexpr int kButtonWidth = 172;
constexpr int kColumnLeft = 263;  // the list and the credit box, as designed
constexpr int kColumnWidth = 355;
constexpr int kColumnGap = 4;  // least room between a label and the control to its right

constexpr std::array<const char*, 36> kPictureNames = {
    "xx", "english", "de", "fr", "tr", "al", "sa", "bg", "cn",          "tw",   "cz",   "nl",
    "fi", "gr",      "il", "hu", "it", "jp", "kr", "ir", "pl",          "br",   "pt",   "ro",
    "ru", "si",      "es", "se", "ua", "vi", "sk", "us", "tick_button", "copy", "flag", "ab"};

struct FlagRow {
    const char16_t* entry;
    int index;
};

constexpr FlagRow kFlagTable[] = {
    {u"English", 1},
    {u"German", 2},
    {u"French", 3},
    {u"Turkish", 4},
    {u"Albanian", 5},
    {u"Arabic", 6},
    {u"Bulgarian", 7},
    {u"ChineseSimplified", 8},
    {u"ChineseTraditional", 9},
    {u"Czech", 10},
    {u"Dutch", 11},
    {u"Finnish", 12},
    {u"Greek", 13},
    {u"Hebrew", 14},
    {u"Hungarian", 15},
    {u"Italian", 16},
    {u"Japanese", 17},
    {u"Korean", 18},
    {u"Persian", 19},
    {u"Polish", 20},
    {u"PortugueseBrazil", 21},
    {u"PortuguesePortugal", 22},
    {u"Romanian", 23},
    {u"Russian", 24},
    {u"Slovenian", 25},
    {u"Spanish", 26},
    {u"Swedish", 27},
    {u"Ukrainian", 28},
    {u"Vietnamese", 29},
    {u"Slovak", 30},
    {u"Abkhazian", 35},
};

/// Spaces and control characters (code 32 and below) removed at both ends.
QString TrimControls(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= u' ') ++start;
    while (end > start && text[end - 1].unicode() <= u' ') --end;
    return text.mid(start, end - start);
}

void FitLabelWidth(QLabel* label, int widest) {
    const int wanted = std::max(label->width(), label->sizeHint().width());
    label->resize(std::min(wanted, widest), label->height());
}

}  // namespace

QString LanguagePictureName(int index) {
    if (index < 0 || index >= static_cast<int>(kPictureNames.size())) return {};
    return QString::fromLatin1(kPictureNames[static_cast<std::size_t>(index)]);
}

int FlagIndex(const QString& entry) {
    for (const FlagRow& row : kFlagTable)
        if (entry == QStringView(row.entry)) return row.index;
    return 0;
}

QIcon LanguagePicture(const QString& name) {
    static const bool registered = (RegisterLanguagePictures(), true);
    (void)registered;
    const QString path = QStringLiteral(":/flags/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QString LanguageEntry(const QString& fileName) {
    const qsizetype suffix = fileName.indexOf(QStringLiteral(".lang.txt"));
    return suffix < 0 ? QString() : fileName.left(suffix);
}

QStringList CreditLines(const QString& credit) {
    QStringList lines;
    for (const QString& piece : credit.split(u',')) lines.append(TrimControls(piece));
    return lines;
}

void StartRestartScript(const QString& scriptPath, const QString& workingFolder) {
    QProcess::startDetached(QStringLiteral("/bin/sh"), {scriptPath}, workingFolder);
}

QString TranslationPageAddress(const QString& host) {
    return QStringLiteral("https://") + host + QStringLiteral("/translation/");
}

// ---- the message dialog with its own button captions ------------------------------------

std::unique_ptr<QMessageBox> CreateMessageDialogWithCaptions(
    const QString& message, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons,
    const QString& caption, const QStringList& buttonCaptions, QWidget* parent) {
    auto dialog =
        std::make_unique<QMessageBox>(kind, caption, message, QMessageBox::NoButton, parent);
    static constexpr QMessageBox::StandardButton kOrder[] = {
        QMessageBox::Yes,     QMessageBox::No,    QMessageBox::Ok,     QMessageBox::Cancel,
        QMessageBox::Abort,   QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::YesToAll,
        QMessageBox::NoToAll, QMessageBox::Help,  QMessageBox::Close};
    qsizetype next = 0;
    for (const QMessageBox::StandardButton which : kOrder) {
        if (!(buttons & which)) continue;
        QPushButton* button = dialog->addButton(which);
        if (next < buttonCaptions.size()) button->setText(buttonCaptions[next++]);
    }
    if (buttons & QMessageBox::Ok)
        dialog->setDefaultButton(QMessageBox::Ok);
    else if (buttons & QMessageBox::Yes)
        dialog->setDefaultButton(QMessageBox::Yes);
    return dialog;
}

QMessageBox::StandardButton MessageDialogWithCaptions(
    const QString& message, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons,
    const QString& caption, const QStringList& buttonCaptions, QWidget* parent) {
    const auto dialog =
        CreateMessageDialogWithCaptions(message, kind, buttons, caption, buttonCaptions, parent);
    dialog->exec();
    QAbstractButton* pressed = dialog->clickedButton();
    return pressed ? dialog->standardButton(pressed) : QMessageBox::NoButton;
}

// ---- the list's items -------------------------------------------------------------------

TFlagItemDelegate::TFlagItemDelegate(TTranslateForm* form)
    : QStyledItemDelegate(form), form_(form) {}

void TFlagItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The list prepares the item's background and colours for its state; the handler
    // draws picture and text on top.
    QStyleOptionViewItem state = option;
    initStyleOption(&state, index);
    state.text.clear();
    state.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &state, painter, widget);
    form_->ComboBox1DrawItem(painter, index.row(), option.rect, option);
}

QSize TFlagItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight);
}

// ---- the window -------------------------------------------------------------------------

TTranslateForm::TTranslateForm(const LanguageWindowEnvironment& environment, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      environment_(environment) {
    askRestart = [this](const QString& message, const QString& caption,
                        const QStringList& buttonCaptions) {
        return MessageDialogWithCaptions(message, QMessageBox::Question,
                                         QMessageBox::Yes | QMessageBox::No, caption,
                                         buttonCaptions, this);
    };
    startScript = StartRestartScript;
    processMessages = [] { QCoreApplication::processEvents(); };
    endApplication = [this] {
        done(QDialog::Accepted);
        QCoreApplication::quit();
    };

    setFixedSize(kClientWidth, kClientHeight);
    setFont(PixelFont(11));

    Label1 = new QLabel(this);
    Label1->setGeometry(3, 6, 178, 19);
    Label1->setFont(PixelFont(16));
    Label2 = new QLabel(this);
    Label2->setGeometry(3, 39, 102, 19);
    Label2->setFont(PixelFont(16));

    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(kColumnLeft, 4, kColumnWidth, 24);
    ComboBox1->setFont(PixelFont(13));
    ComboBox1->setIconSize(QSize(kPictureSize, kPictureSize));
    ComboBox1->setItemDelegate(new TFlagItemDelegate(this));
    ComboBox1->addItem(QStringLiteral("English"));
    ComboBox1->setItemIcon(
        0, LanguagePicture(LanguagePictureName(FlagIndex(QStringLiteral("English")))));
    ComboBox1->setCurrentIndex(0);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setGeometry(kColumnLeft, 32, kColumnWidth, 151);
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setFont(PixelFont(16));
    QPalette face = RichEdit1->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    RichEdit1->setPalette(face);
    RichEdit1->setPlainText(QStringLiteral("Korvane"));
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, kClientHeight - kButtonRowHeight, kClientWidth, kButtonRowHeight);
    Panel2 = new QFrame(this);
    Panel2->setGeometry(0, kClientHeight - kButtonRowHeight - 1, kClientWidth, 1);
    Panel2->setFrameStyle(QFrame::HLine | QFrame::Raised);

    auto* link = new ClickableLabel(Panel1);
    connect(link, &ClickableLabel::clicked, this, [this] { Run([this] { Label3Click(); }); });
    Label3 = link;
    Label3->setGeometry(3, 3, 177, kButtonRowHeight - 6);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label3->setFont(PixelFont(16, {.underline = true}));
    QPalette blue = Label3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label3->setPalette(blue);
    Label3->setToolTip(TranslationPageAddress(environment_.host));

    Button1 = new PictureButton(QString(), LanguagePicture(LanguagePictureName(32)), 5, Panel1,
                                PictureButton::CaptionPlace::AfterPicture);
    Button1->setGeometry(kClientWidth - 3 - kButtonWidth, 3, kButtonWidth, 33);
    Button1->setFont(PixelFont(16));
    Button1->setIconSize(QSize(kPictureSize, kPictureSize));

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(LanguagePicture(LanguagePictureName(33)), QString());
    SelectAll1 = PopupMenu1->addAction(QString());

    for (QWidget* control : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Button1),
                             static_cast<QWidget*>(RichEdit1)})
        control->installEventFilter(this);

    connect(ComboBox1, &QComboBox::activated, this, [this] { Run([this] { ComboBox1Change(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Run([this] { Button1Click(); }); });
    connect(Copy1, &QAction::triggered, this, [this] { Run([this] { Copy1Click(); }); });
    connect(SelectAll1, &QAction::triggered, this, [this] { Run([this] { SelectAll1Click(); }); });
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(point));
    });

    FormCreate();
}

QString TTranslateForm::Tr(const QString& english) const {
    return environment_.translate ? environment_.translate(english) : english;
}

template <typename Handler>
void TTranslateForm::Run(Handler handler) {
    RunReportingFailure(handler);
}

void TTranslateForm::AddSorted(const QString& entry) {
    // Sorted the way a sorted list box sorts: by the user's collation, ignoring case.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    int at = 0;
    while (at < ComboBox1->count() && collator.compare(ComboBox1->itemText(at), entry) <= 0) ++at;
    ComboBox1->insertItem(at, LanguagePicture(LanguagePictureName(FlagIndex(entry))), entry);
}

void TTranslateForm::FormCreate() {
    setWindowTitle(Tr(QStringLiteral("Language")));
    Label1->setText(Tr(QStringLiteral("User Interface Language:")));
    Label2->setText(Tr(QStringLiteral("Translated by:")));
    Button1->setText(Tr(QStringLiteral("OK")));
    Label3->setText(Tr(QStringLiteral("Contribute to Translation")));
    Copy1->setText(Tr(QStringLiteral("Copy")));
    SelectAll1->setText(Tr(QStringLiteral("Select All")));
    FitCaptions();

    const QString selected = ComboBox1->currentText();
    for (const QString& fileName : environment_.languageFiles) AddSorted(LanguageEntry(fileName));
    ComboBox1->setCurrentIndex(ComboBox1->findText(selected, Qt::MatchExactly));
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (ComboBox1->itemText(i) == environment_.currentLanguageName) {
            ComboBox1->setCurrentIndex(i);
            break;
        }
    }
    ComboBox1Change();
    OpeningLanguage = ComboBox1->currentText();
}

void TTranslateForm::FitCaptions() {
    // The desktop's font may be wider than the designed one and a translation longer than
    // the English text. The OK button widens to the left; the list and the credit box give
    // up room on their left to the labels beside them, keeping their right edge.
    const int buttonWidth = std::max(kButtonWidth, Button1->FittingWidth());
    Button1->setGeometry(kClientWidth - 3 - buttonWidth, 3, buttonWidth, Button1->height());
    const int labelsRight = std::max(Label1->x() + Label1->sizeHint().width(),
                                     Label2->x() + Label2->sizeHint().width());
    const int columnLeft = std::max(kColumnLeft, labelsRight + kColumnGap);
    const int columnWidth = kColumnLeft + kColumnWidth - columnLeft;
    ComboBox1->setGeometry(columnLeft, ComboBox1->y(), columnWidth, ComboBox1->height());
    RichEdit1->setGeometry(columnLeft, RichEdit1->y(), columnWidth, RichEdit1->height());
    FitLabelWidth(Label1, ComboBox1->x() - Label1->x() - kColumnGap);
    FitLabelWidth(Label2, RichEdit1->x() - Label2->x() - kColumnGap);
    FitLabelWidth(Label3, Button1->x() - Label3->x() - 3);
}

void TTranslateForm::ComboBox1Change() {
    const QString entry = ComboBox1->currentText();
    QString credit;
    if (entry == QStringLiteral("English")) {
        credit = QStringLiteral("Korvane");
    } else {
        try {
            const std::string path =
                (environment_.languagesFolder + u'/' + entry + QStringLiteral(".lang.txt"))
                    .toStdString();
            credit =
                QString::fromStdU16String(LookupText(u"INFO:Translated By", ReadUtf8Lines(path)));
        } catch (...) {
            credit.clear();  // an unreadable file leaves the box empty, without a message
        }
    }
    RichEdit1->setPlainText(CreditLines(credit).join(u'\n'));
}

void TTranslateForm::ComboBox1DrawItem(QPainter* painter, int index, const QRect& rect,
                                       const QStyleOptionViewItem& state) {
    const QString text = ComboBox1->itemText(index);
    const QIcon picture = LanguagePicture(LanguagePictureName(FlagIndex(text)));
    picture.paint(painter, QRect(rect.left(), rect.top(), kPictureSize, kPictureSize));
    painter->save();
    painter->setFont(ComboBox1->font());
    const bool selected = state.state & QStyle::State_Selected;
    painter->setPen(state.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(
        QRect(rect.left() + kPictureSize, rect.top(), rect.width() - kPictureSize, rect.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter->restore();
}

void TTranslateForm::Button1Click() {
    const QString chosen = ComboBox1->currentText();
    if (chosen == OpeningLanguage) {
        close();
        return;
    }
    const QMessageBox::StandardButton answer =
        askRestart(Tr(QStringLiteral("Restart Application?")), Tr(QStringLiteral("Confirmation")),
                   {Tr(QStringLiteral("Yes")), Tr(QStringLiteral("No"))});
    if (answer != QMessageBox::Yes) return;
    if (environment_.setLanguageFile)
        environment_.setLanguageFile(chosen + QStringLiteral(".lang.txt"));
    processMessages();
    const std::string script =
        WriteRestartScript(environment_.dataFolder, environment_.programPath);
    processMessages();
    startScript(QString::fromStdString(script), QString::fromStdString(environment_.dataFolder));
    processMessages();
    endApplication();
}

void TTranslateForm::Label3Click() {
    TheDesktop().OpenAddress(TranslationPageAddress(environment_.host));
}

void TTranslateForm::Copy1Click() { RichEdit1->copy(); }

void TTranslateForm::SelectAll1Click() { RichEdit1->selectAll(); }

void TTranslateForm::ComboBox1KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

void TTranslateForm::Button1KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

void TTranslateForm::RichEdit1KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

bool TTranslateForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return false;
    if (watched == ComboBox1) ComboBox1KeyDown(key);
    if (watched == Button1) Button1KeyDown(key);
    if (watched == RichEdit1) RichEdit1KeyDown(key);
    return true;
}

void ShowLanguageWindow(QWidget* parent, const LanguageWindowEnvironment& environment) {
    TTranslateForm form(environment, parent);
    CentreOnScreen(&form, parent);
    form.exec();
}

}  // namespace pelmark
