#include "app/ui/library/index_progress_dialog.h"

#include "app/ui/style/style_sheets.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {
namespace {

QLabel* named_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

IndexProgressDialog::IndexProgressDialog(QWidget* parent, const QString& folder) : QDialog(parent) {
    setWindowTitle(QStringLiteral("正在加入资料库"));
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(style::index_progress_style_sheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);
    title_label = named_label(QStringLiteral("正在加入资料库"), "progressTitle", this);
    subtitle_label = named_label(QStringLiteral("正在识别文件并建立索引，请稍候。大目录需要一些时间。"),
                                 "progressSubtitle", this);
    path_label = named_label(folder, "progressPath", this);
    path_label->setWordWrap(true);
    progress_bar = new QProgressBar(this);
    progress_bar->setTextVisible(false);
    progress_bar->setRange(0, 0);
    count_label = named_label(QStringLiteral("正在准备扫描..."), "progressCount", this);
    file_label = named_label(QStringLiteral("即将开始"), "progressSubtitle", this);
    layout->addWidget(title_label);
    layout->addWidget(subtitle_label);
    layout->addWidget(path_label);
    layout->addWidget(progress_bar);
    layout->addWidget(count_label);
    layout->addWidget(file_label);
    layout->addStretch();

    // 560 × 260, taller only where the fonts need more room, so that no line is cut off.
    ensurePolished();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(560) : layout->totalSizeHint().height();
    setFixedSize(560, std::max(260, needed));
    // The two labels that change during the scan keep their size: a new text then only repaints
    // them instead of laying the whole dialog out again a thousand times in a large folder.
    layout->activate();
    for (QLabel* label : {count_label, file_label}) label->setFixedSize(label->size());
}

void IndexProgressDialog::show_progress(std::int64_t count, const QString& file_path) {
    count_label->setText(QStringLiteral("已识别 %1 个文件").arg(count));
    file_label->setText(QStringLiteral("当前处理：%1").arg(QFileInfo(file_path).fileName()));
}

void IndexProgressDialog::show_finished(std::int64_t count) {
    progress_bar->setRange(0, 1);
    progress_bar->setValue(1);
    count_label->setText(QStringLiteral("共识别 %1 个文件").arg(count));
    file_label->setText(QStringLiteral("正在整理结果..."));
}

void IndexProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace veskar::ui
