#pragma once

// The detail pane beside the results: the seven fields of one file, the summary of several, and
// the list of the selected files on which the pane's own buttons act. The outline of a large
// document is read in the background, so selecting a row never waits for it. The operations the
// buttons and the list's menu ask for are the window's (they share its prompts and the table).

#include "app/models/entities.h"
#include "app/search/result_list.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace veskar {
class IndexingService;
namespace outline {
class DocumentOutlineLoader;
}
}  // namespace veskar

namespace veskar::ui {

class DetailPanel : public QFrame {
    Q_OBJECT
public:
    // `results` gives the hits the table shows now: the list's entries are read back from them.
    DetailPanel(IndexingService& indexing_service, std::function<const SearchResultList&()> results,
                QWidget* parent = nullptr);

    // One file's fields (its outline may follow later), several files' summary, or the empty pane.
    void show_file(const IndexedFile& file);
    void show_files(const QList<IndexedFile>& files);
    void clear();
    // The files selected in the pane's list, in the list's order.
    QList<IndexedFile> selected_files() const;
    // Enables the pane's buttons for what is selected in its list.
    void update_actions();
    QSize minimumSizeHint() const override;

    // The label showing a field's value, by field name ("文档名称", …).
    QLabel* value_label(const QString& key) const { return labels_.value(key); }
    const QMap<QString, QLabel*>& value_labels() const { return labels_; }
    QLabel* file_list_title() const { return file_list_title_; }
    QListWidget* file_list() const { return file_list_; }
    QPushButton* rename_button() const { return rename_button_; }
    QPushButton* copy_path_button() const { return copy_path_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    // Made on first use; null before.
    outline::DocumentOutlineLoader* outline_loader() const { return outline_loader_; }

Q_SIGNALS:
    void rename_requested();
    void copy_paths_requested();
    void remove_requested();
    // A right click on the list, at a position of its viewport.
    void file_menu_requested(const QPoint& position);

private:
    QScrollArea* scroll_ = nullptr;
    QLabel* tip_ = nullptr;
    QMap<QString, QLabel*> names_;
    void set_file_list(const QList<IndexedFile>& files);
    void on_structure_ready(const QString& path, const QString& text);
    outline::DocumentOutlineLoader& loader();

    IndexingService& indexing_service_;
    std::function<const SearchResultList&()> results_;
    QMap<QString, QLabel*> labels_;
    QLabel* file_list_title_ = nullptr;
    QListWidget* file_list_ = nullptr;
    QPushButton* rename_button_ = nullptr;
    QPushButton* copy_path_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    outline::DocumentOutlineLoader* outline_loader_ = nullptr;
    // The file whose structure text is being read in the background, or empty text.
    QString structure_pending_path_;
};

}  // namespace veskar::ui
