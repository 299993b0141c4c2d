/*
 * Produces the style sheets as text and sets the application's default font. One ordered family
 * list feeds both: font_family_css quotes it for the sheets, and install_application_font splits
 * it into the Windows pair and the Linux faces. The sheets are constant templates whose markers
 * with_font fills on each request; the sign-in variants are then put together from parts, where a
 * later rule beats an earlier one of equal weight. Making a sheet needs no application object,
 * installing the font does. The family list is shared by both and does not change once it is
 * built.
 */
#include "app/ui/style/style_sheets.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace veskar::ui::style {

// Positions carry meaning: install_application_font takes entries 0 and 1 as the Windows faces and
// everything from 2 on as the Linux faces. A family added at the front would push "Segoe UI" to
// index 2 and so among the Linux faces, unless the numbers there change too.
const QStringList& font_families() {
    static const QStringList families = {
        QStringLiteral("Microsoft YaHei UI"),
        QStringLiteral("Segoe UI"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("WenQuanYi Micro Hei"),
    };
    return families;
}

// Wraps each name in double quotes, as the names contain spaces, and joins them with a comma and a
// blank. The result is a bare value without a closing semicolon; the sheets write that after
// @FONT@.
QString font_family_css() {
    QStringList quoted;
    for (const QString& family : font_families()) quoted.append(QLatin1Char('"') + family + QLatin1Char('"'));
    return quoted.join(QStringLiteral(", "));
}

// Works on the two lists alone, without asking the font database. With the preferred faces "Noto
// Sans CJK SC" and "WenQuanYi Micro Hei" and the installed families "A" and "B", neither preferred
// one is found and the result is those two followed by "A". If "B" were "WenQuanYi Micro Hei"
// instead, the preferred list would come back unchanged.
QStringList chinese_faces(const QStringList& preferred, const QStringList& installed_chinese) {
    // One hit is enough and its place does not matter, as Qt passes over families that are
    // missing. Whole names are compared without regard to case: "noto sans cjk sc" counts, "Noto
    // Sans CJK SC Light" does not.
    for (const QString& face : preferred)
        if (installed_chinese.contains(face, Qt::CaseInsensitive)) return preferred;
    // Has to come before first() below, which must not be called on an empty list.
    if (installed_chinese.isEmpty()) return preferred;
    return preferred + QStringList{installed_chinese.first()};
}

// The steps build on each other: the Linux faces are worked out first, then registered as
// substitutes, and the default font is set last, when Qt can already resolve the Windows names
// through them.
void install_application_font() {
    const QStringList& families = font_families();
    const QStringList linux_faces =
        chinese_faces(families.mid(2), QFontDatabase::families(QFontDatabase::SimplifiedChinese));
    // Qt keeps substitutes per family name, hence one call for each Windows face. They also carry
    // a face added by chinese_faces to the sheets, whose font value names just the four fixed
    // families.
    QFont::insertSubstitutions(families.at(0), linux_faces);
    QFont::insertSubstitutions(families.at(1), linux_faces);
    // Starts from the current default, so weight, style and the like stay as they were.
    QFont font = QGuiApplication::font();
    font.setFamilies(families.mid(0, 2) + linux_faces);
    // A pixel size replaces the point size of the font taken over above. It equals the font-size:
    // 14px written in the sheets, so text that no sheet rule sizes comes out as large as the rest.
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

namespace {

// Alpha values below are on Qt's 0-255 scale (0.72 of white is 184, and so on).
const char* const MAIN_SHEET = R"QSS(
#appRoot { background: #eef3f8; color: #172033; font-family: @FONT@; font-size: 14px; }

#heroHeader {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #062b53, stop:0.54 #07466d, stop:1 #0d766f);
    border: 1px solid #0f5f77; border-radius: 8px;
}
#brandLogo { background: #ffffff; border: 1px solid rgba(255, 255, 255, 184); border-radius: 8px; padding: 2px; }
#makerBadge {
    background: rgba(255, 255, 255, 33); border: 1px solid rgba(255, 255, 255, 77); border-radius: 8px;
    padding: 9px 14px; color: #e6fffb; font-weight: 700;
}
QPushButton#headerLockButton {
    background: rgba(255, 255, 255, 41); border: 1px solid rgba(255, 255, 255, 107); border-radius: 8px;
    color: #ffffff; padding: 10px 18px; font-weight: 800; min-height: 42px;
}
QPushButton#headerLockButton:hover { background: rgba(255, 255, 255, 66); border-color: rgba(255, 255, 255, 179); }
QPushButton#headerLockButton:pressed { background: rgba(15, 118, 110, 107); }

QFrame#panel, QFrame#sidePanel { background: #ffffff; border: 1px solid #d7e0ea; border-radius: 8px; }
QFrame#selectionBar { background: #f7fafc; border: 1px solid #dbe5ee; border-radius: 8px; }
QFrame#basketPanel { background: #f8fbfd; border: 1px solid #dbe5ee; border-radius: 8px; }
#contentFrame, #sideScroll, #actionsScroll, #sideScrollContent, #actionsStrip { background: transparent; border: none; }
#actionsScroll QScrollBar:horizontal { height: 8px; background: #e8f0f7; border: none; border-radius: 4px; }
#actionsScroll QScrollBar::handle:horizontal { background: #b7c6d6; border-radius: 4px; min-width: 48px; }
#actionsScroll QScrollBar::add-line:horizontal, #actionsScroll QScrollBar::sub-line:horizontal { width: 0px; border: none; }
#actionsScroll QScrollBar::add-page:horizontal, #actionsScroll QScrollBar::sub-page:horizontal { background: none; }

QSplitter::handle { background: #a8bac9; border: 1px solid #7f96aa; border-radius: 4px; }
QSplitter::handle:horizontal { width: 10px; margin: 1px 3px; }
QSplitter::handle:vertical {
    height: 2px; margin: 3px 0px; border-top: 2px solid #0f766e; border-bottom: 2px solid #0f766e;
}
QSplitter::handle:hover { background: #14b8a6; border-color: #0f766e; }

QLabel { color: #172033; }
QLabel#tipText, QLabel#statusText, QLabel#detailName { color: #64748b; }
QLabel#appTitle { color: #ffffff; font-size: 29px; font-weight: 800; }
QLabel#appSubtitle { color: #d8f6f4; font-size: 14px; font-weight: 600; }
QLabel#sectionTitle { font-size: 18px; font-weight: 800; color: #102033; }
QLabel#detailValue { color: #172033; font-weight: 600; padding-bottom: 4px; }
QLabel#selectionSummary {
    padding: 4px 11px; border-radius: 8px; border: 1px solid #dbe5ee; background: #ffffff;
    color: #334155; font-weight: 600;
}
QLabel#selectionSummary[selectionState="partial"] { background: #ecfeff; border-color: #67e8f9; color: #0e7490; }
QLabel#selectionSummary[selectionState="all"] {
    background: #dff7f4; border-color: #14b8a6; color: #0f766e; font-weight: 700;
}
QLabel#basketSummary { color: #475569; font-weight: 600; }
QLabel#dropHint {
    background: #f8fbfd; border: 1px dashed #94a9bd; border-radius: 8px; color: #334155;
    font-weight: 700; min-height: 38px;
}
QLabel#dropHint[dropActive="true"] { background: #e6fffb; border-color: #14b8a6; color: #0f766e; }

QLineEdit, QComboBox, QListWidget, QTreeWidget, QTableView {
    background: #ffffff; color: #172033; border: 1px solid #cbd8e4; border-radius: 8px; padding: 8px;
}
QLineEdit { min-height: 16px; } /* 34 px with the padding and the border */
QComboBox { padding-right: 28px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none; }
@ARROW@
QLineEdit:focus, QComboBox:focus, QListWidget:focus, QTreeWidget:focus, QTableView:focus { border-color: #14b8a6; }
QListWidget::item { padding: 7px 8px; border-radius: 6px; }
QListWidget::item:hover { background: #eef7f7; color: #102033; }
QListWidget::item:selected { background: #0f766e; color: #ffffff; }
QListWidget[dropActive="true"], QTreeWidget[dropActive="true"], QTableView[dropActive="true"] {
    border: 2px solid #14b8a6; background: #f0fdfa;
}
QTreeWidget#basketFileList { min-height: 78px; background: #ffffff; }
QTreeWidget#basketFileList::item { padding: 4px; }
QTreeWidget#basketFileList::item:selected { background: #e6fffb; color: #172033; }
QTreeWidget#basketFileList[dropActive="true"] { border: 2px solid #14b8a6; background: #f0fdfa; }

QPushButton {
    background: #f8fafc; border: 1px solid #b7c6d6; border-radius: 8px; color: #172033;
    padding: 10px 17px; font-weight: 700;
}
QPushButton:hover { background: #eef7f7; border-color: #0f9f9a; }
/* The detail pane's three buttons share one row of a narrow pane. */
QFrame#sidePanel QPushButton, QFrame#sidePanel QPushButton#dangerButton { padding: 8px 6px; min-width: 0px; }
QPushButton#primaryButton { background: #063a72; border-color: #063a72; color: #ffffff; }
QPushButton#primaryButton:hover { background: #0b4d8f; border-color: #0b4d8f; }
QPushButton#dangerButton {
    background: #dc2626; border-color: #dc2626; color: #ffffff; min-width: 96px; padding: 11px 20px;
}
QPushButton#dangerButton:hover { background: #b91c1c; border-color: #b91c1c; }
QPushButton#cornerSelectAllButton {
    background: #0b5f59; border: none; border-right: 2px solid #8aa2b6; border-bottom: 2px solid #0f766e;
    border-radius: 0px; color: #ffffff; padding: 0px; font-size: 13px; font-weight: 800;
}
QPushButton#cornerSelectAllButton:hover { background: #0f766e; }
QPushButton#cornerSelectAllButton:pressed { background: #084f49; }
QPushButton#filterButton {
    background: #f8fafc; border: 1px solid #cbd8e4; border-radius: 8px; min-width: 76px; min-height: 42px;
    padding: 0px 18px; font-weight: 700;
}
QPushButton#filterButton:hover { background: #eef7f7; border-color: #0f9f9a; }
QPushButton#filterButton:pressed { background: #dff7f4; border-color: #0f766e; }
QPushButton#filterButton:checked { background: #063a72; border-color: #063a72; color: #ffffff; }
/* "更多格式" opens its menu: the same arrow as the combo boxes, centred in the right padding. */
QPushButton#filterButton::menu-indicator {
    image: url(:/veskar/style/combo_arrow_down.png); subcontrol-origin: padding; subcontrol-position: center right;
    width: 10px; height: 6px; right: 6px;
}
QPushButton#filterButton::menu-indicator:disabled { image: url(:/veskar/style/combo_arrow_down_disabled.png); }

QFrame#filterChip { background: #f8fafc; border: 1px solid #cbd8e4; border-radius: 8px; }
QFrame#filterChipActive { background: #063a72; border: 1px solid #cbd8e4; border-radius: 8px; }
QFrame#filterChip[hovered="true"] { background: #eef7f7; border-color: #0f9f9a; }
QFrame#filterChipActive[hovered="true"] { background: #0b4d8f; border-color: #0b4d8f; }
QPushButton#filterChipLabel, QPushButton#filterChipLabelActive {
    background: transparent; border: none; min-height: 42px; padding: 0px 16px 0px 0px; font-weight: 700;
}
QPushButton#filterChipLabel { color: #172033; }
QPushButton#filterChipLabelActive { color: #ffffff; }
QPushButton#filterRemoveButton, QPushButton#filterRemoveButtonActive {
    min-width: 20px; max-width: 20px; min-height: 20px; max-height: 20px; border: none; border-radius: 10px;
    padding: 0px; margin: 2px 0px 16px 0px; font-size: 12px; font-weight: 700;
}
QPushButton#filterRemoveButton { color: #dc2626; background: rgba(220, 38, 38, 26); }
QPushButton#filterRemoveButton:hover { background: rgba(220, 38, 38, 46); }
QPushButton#filterRemoveButtonActive { color: #ffffff; background: rgba(255, 255, 255, 56); }
QPushButton#filterRemoveButtonActive:hover { background: rgba(255, 255, 255, 82); }

QTableView {
    padding: 0px; gridline-color: #e9eef5; alternate-background-color: #f8fafc; selection-background-color: #0f766e;
    selection-color: #ffffff; border: 1px solid #cbd8e4; border-top: 2px solid #9fb1c3;
}
QTableView::item { padding: 7px 8px; border: none; }
QTableView::item:selected, QTableView::item:selected:active, QTableView::item:selected:!active {
    background: #0f766e; color: #ffffff; border-top: 1px solid #5eead4; border-bottom: 1px solid #5eead4;
}
QHeaderView::section {
    background: #edf3f8; color: #172033; border: none; border-top: 1px solid #b8c8d8;
    border-right: 2px solid #9fb1c3; border-bottom: 2px solid #0f766e; padding: 7px 9px; font-weight: 700;
}
QHeaderView::section:hover { background: #e1f5f2; border-right: 3px solid #0f766e; border-top: 1px solid #0f766e; }
QHeaderView::section:vertical {
    background: #edf3f8; border: none; border-right: 1px solid #d8e3ee; border-bottom: 1px solid #d8e3ee;
}
QTableCornerButton::section { background: #edf3f8; border: none; border-right: 1px solid #d8e3ee; border-bottom: 1px solid #d8e3ee; }

QFrame#basketFolder { background: #ffffff; border: 1px solid #cbd8e4; border-radius: 8px; }
QFrame#basketFolderHot { background: #00b341; border: 3px solid #006b2a; border-radius: 8px; }
QFrame#basketFolderActive { background: #0f766e; border: 3px solid #facc15; border-radius: 8px; }
QFrame#basketFolderShot {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #14b8a6, stop:1 #0ea5e9);
    border: 3px solid #ffffff; border-radius: 8px;
}
QLabel#basketFolderTitle { color: #172033; font-weight: 800; }
QLabel#basketFolderSubtitle { color: #64748b; font-weight: 700; }
QLabel#basketFolderTitleHot, QLabel#basketFolderSubtitleHot { color: #ffffff; font-weight: 900; }

QDialog#confirmDialog { background: #ffffff; }
/* Button boxes of dialogs and message boxes show words only, as on Windows. */
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QLabel#confirmHeading { font-size: 20px; font-weight: 800; color: #111827; }
QLabel#confirmDetail { font-size: 14px; color: #374151; }

/* Disabled buttons fade, under the pointer too; these come last so that they win over the rules
   above of equal weight. */
QPushButton:disabled, QPushButton:disabled:hover,
QPushButton#filterButton:disabled, QPushButton#filterButton:disabled:hover, QPushButton#filterButton:checked:disabled {
    background: #f1f5f9; border-color: #dbe3ec; color: #9aaabd;
}
QPushButton#primaryButton:disabled, QPushButton#primaryButton:disabled:hover {
    background: #c3d0de; border-color: #c3d0de; color: #f1f5f9;
}
QPushButton#dangerButton:disabled, QPushButton#dangerButton:disabled:hover {
    background: #fbe4e4; border-color: #f4c7c7; color: #d99a9a;
}
QPushButton#cornerSelectAllButton:disabled, QPushButton#cornerSelectAllButton:disabled:hover {
    background: #9bb8b5; border-color: #c3d0de; color: #e6efee;
}
QPushButton#headerLockButton:disabled, QPushButton#headerLockButton:disabled:hover {
    background: rgba(255, 255, 255, 15); border-color: rgba(255, 255, 255, 51); color: rgba(255, 255, 255, 115);
}
QPushButton#filterChipLabel:disabled, QPushButton#filterChipLabel:disabled:hover { background: transparent; color: #9aaabd; }
QPushButton#filterChipLabelActive:disabled, QPushButton#filterChipLabelActive:disabled:hover {
    background: transparent; color: rgba(255, 255, 255, 128);
}
QPushButton#filterRemoveButton:disabled, QPushButton#filterRemoveButton:disabled:hover {
    background: rgba(220, 38, 38, 10); color: rgba(220, 38, 38, 90);
}
QPushButton#filterRemoveButtonActive:disabled, QPushButton#filterRemoveButtonActive:disabled:hover {
    background: rgba(255, 255, 255, 20); color: rgba(255, 255, 255, 100);
}
QComboBox:disabled { background: #f1f5f9; border-color: #dbe3ec; color: #9aaabd; }
)QSS";

// Common part of the three sign-in dialogs; it leaves the height of the input fields to the
// variants. The two QPushButton rules add up, the first giving shape and the second colour. In the
// combo box, padding-right must stay below the padding shorthand, which would set it back to 10
// px; its 30 px clear the 24 px drop-down and leave 6 px. @ARROW@ stands for whole rules, so it
// has to be between rules and not inside one.
const char* const AUTH_SHEET = R"QSS(
QDialog { background: #eef3f8; font-family: @FONT@; font-size: 14px; color: #172033; }
QFrame#authHero {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #062b53, stop:0.58 #07466d, stop:1 #0f766e);
    border: 1px solid #0f5f77; border-radius: 10px;
}
QLabel#authTitle { color: #ffffff; font-size: 24px; font-weight: 800; }
QLabel#authSubtitle { color: #d8f6f4; font-size: 14px; font-weight: 600; }
QFrame#authCard { background: #ffffff; border: 1px solid #d7e0ea; border-radius: 10px; }
QLabel { color: #172033; }
QLineEdit, QComboBox {
    background: #ffffff; color: #172033; border: 1px solid #cbd8e4; border-radius: 8px; padding: 8px 10px;
}
QLineEdit:focus, QComboBox:focus { border-color: #14b8a6; }
QComboBox { padding-right: 30px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none; }
@ARROW@
QComboBox:disabled { background: #f1f5f9; border-color: #dbe3ec; color: #9aaabd; }
QPushButton { border-radius: 8px; min-height: 42px; padding: 0px 22px; font-weight: 800; }
QPushButton { background: #f8fafc; border: 1px solid #b7c6d6; color: #172033; }
QPushButton:hover { background: #eef7f7; border-color: #0f9f9a; }
QPushButton#primaryButton { background: #063a72; border: 1px solid #063a72; color: #ffffff; }
QPushButton#primaryButton:hover { background: #0b4d8f; border-color: #0b4d8f; }
)QSS";

// Serves SignIn and Lock. min-height counts the content only, so with the 8 px padding and 1 px
// border from AUTH_SHEET a field is at least 42 + 16 + 2 = 60 px tall. The secondaryButton colours
// equal those of a plain button, but by object name they outweigh QPushButton:disabled, which is
// why AUTH_DISABLED names that button again.
const char* const AUTH_SIGN_IN_EXTRA = R"QSS(
QLineEdit { min-height: 42px; font-size: 15px; }
QPushButton#secondaryButton { background: #f8fafc; border: 1px solid #b7c6d6; color: #172033; }
QPushButton#secondaryButton:hover { background: #eef7f7; border-color: #0f9f9a; }
)QSS";

// Disabled buttons of the sign-in family; appended after each variant so that they come last.
const char* const AUTH_DISABLED = R"QSS(
QPushButton:disabled, QPushButton:disabled:hover,
QPushButton#secondaryButton:disabled, QPushButton#secondaryButton:disabled:hover {
    background: #f1f5f9; border-color: #dbe3ec; color: #9aaabd;
}
QPushButton#primaryButton:disabled, QPushButton#primaryButton:disabled:hover {
    background: #c3d0de; border-color: #c3d0de; color: #f1f5f9;
}
)QSS";

// The combo boxes' arrow. Styling the box hides the platform's arrow, so the sheet names its own
// (images compiled into the program): down, up while the list is open, and faded when disabled.
const char* const COMBO_ARROW = R"QSS(
QComboBox::down-arrow { image: url(:/veskar/style/combo_arrow_down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:on { image: url(:/veskar/style/combo_arrow_up.png); }
QComboBox::down-arrow:disabled { image: url(:/veskar/style/combo_arrow_down_disabled.png); }
)QSS";

// Fields and combo boxes share one least height here: 40 + 16 + 2 = 58 px with the padding and
// border of AUTH_SHEET.
const char* const AUTH_PASSWORD_EXTRA = R"QSS(
QLineEdit, QComboBox { min-height: 40px; }
QLabel#authHint { color: #475569; font-weight: 600; }
)QSS";

// Added on top of AUTH_SIGN_IN_EXTRA, which brings the fields and buttons. The object name lets
// this colour outweigh the plain QLabel rule of AUTH_SHEET.
const char* const AUTH_LOCK_EXTRA = R"QSS(
QLabel#userLabel { color: #334155; font-size: 15px; font-weight: 800; }
)QSS";

// Both label rules name the font themselves, since Qt does not by default pass a sheet's font from
// a widget to its children.
const char* const IMAGE_PREVIEW_SHEET = R"QSS(
QFrame#imagePreviewPopup { background: #ffffff; border: 1px solid #b9c9d8; border-radius: 8px; }
QLabel#imagePreviewCanvas {
    background: #eef3f8; border: 1px solid #d7e3ef; border-radius: 6px; color: #64748b;
    font-family: @FONT@; font-size: 14px; font-weight: 700;
}
QLabel#imagePreviewName { background: transparent; border: none; color: #172033; font-family: @FONT@; font-size: 12px; }
)QSS";

// Fills both markers in a copy of the text; a sheet without a marker passes through as it is. The
// font goes in before the arrow rules do, so a @FONT@ written into COMBO_ARROW would stay
// unreplaced.
QString with_font(const char* sheet) {
    // Decoding as UTF-8 matters for MAIN_SHEET, which holds Chinese words in a comment.
    return QString::fromUtf8(sheet)
        .replace(QStringLiteral("@FONT@"), font_family_css())
        .replace(QStringLiteral("@ARROW@"), QString::fromUtf8(COMBO_ARROW));
}

}  // namespace

// Some looks hang on dynamic properties (dropActive, hovered, selectionState), and Qt tests those
// while polishing a widget, so a change needs a new polish, as set_polished_property does for
// booleans. An object name outweighs a property: basketFileList repeats its dropActive rule
// because its own white background would beat the general one. New button rules belong above the
// disabled block at the end, and a button coloured by object name needs its own :disabled rule
// there.
QString main_window_style_sheet() { return with_font(MAIN_SHEET); }

QString image_preview_style_sheet() { return with_font(IMAGE_PREVIEW_SHEET); }

// Joins the filled base, the parts of the variant and the disabled rules, in that order. Lock, for
// instance, gets AUTH_SHEET, AUTH_SIGN_IN_EXTRA, AUTH_LOCK_EXTRA and AUTH_DISABLED. Coming after
// the base, a variant can override it with rules of equal weight.
QString auth_dialog_style_sheet(AuthDialog which) {
    // Only the base goes through with_font; the parts added below are taken as they are, so a
    // marker in one of them would reach Qt as plain text.
    QString sheet = with_font(AUTH_SHEET);
    // There is no default branch, so compilers that check switches over enums can point out a new
    // AuthDialog value left out here; at run time such a value would get just the base and the
    // disabled rules.
    switch (which) {
    case AuthDialog::SignIn: sheet += QString::fromUtf8(AUTH_SIGN_IN_EXTRA); break;
    case AuthDialog::Password: sheet += QString::fromUtf8(AUTH_PASSWORD_EXTRA); break;
    case AuthDialog::Lock:
        sheet += QString::fromUtf8(AUTH_SIGN_IN_EXTRA);
        sheet += QString::fromUtf8(AUTH_LOCK_EXTRA);
        break;
    }
    return sheet + QString::fromUtf8(AUTH_DISABLED);
}

}  // namespace veskar::ui::style
