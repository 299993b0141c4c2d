#pragma once

// The dialog a folder scan runs under. The scan runs on the interface thread, so this dialog is what
// the user sees meanwhile: the folder, a busy bar, and a count that moves every hundred files.

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;

namespace veskar::ui {

class IndexProgressDialog : public QDialog {
    Q_OBJECT
public:
    IndexProgressDialog(QWidget* parent, const QString& folder);

    // "已识别 {count} 个文件" and "当前处理：{file name}".
    void show_progress(std::int64_t count, const QString& file_path);
    // The bar full, "共识别 {count} 个文件" and "正在整理结果...".
    void show_finished(std::int64_t count);

    QLabel* title_label = nullptr;
    QLabel* subtitle_label = nullptr;
    QLabel* path_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* count_label = nullptr;
    QLabel* file_label = nullptr;

protected:
    // A scan cannot be stopped half-way, and while the dialog is up it keeps the window from taking
    // input in the middle of one: neither Esc nor the close button ends it; its owner hides it.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace veskar::ui
