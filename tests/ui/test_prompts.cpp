#include "app/ui/dialogs/prompts.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace veskar::ui;

class TestPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void default_answers_never_block_and_mean_no() {
        prompts::Recorder recorder;
        QCOMPARE(prompts::warning(nullptr, QStringLiteral("重命名失败"), QStringLiteral("x")), QMessageBox::Ok);
        QCOMPARE(prompts::question(nullptr, QStringLiteral("q"), QStringLiteral("?")), QMessageBox::No);
        bool ok = true;
        QCOMPARE(prompts::getText(nullptr, QStringLiteral("重命名原文件"), QStringLiteral("label"), QLineEdit::Normal,
                                  QStringLiteral("old"), &ok),
                 QString());
        QVERIFY(!ok);
        QCOMPARE(prompts::getItem(nullptr, QStringLiteral("选择"), QStringLiteral("to"),
                                  {QStringLiteral("a"), QStringLiteral("b")}, 1, false, &ok),
                 QString());
        QVERIFY(!ok);
        QVERIFY(prompts::getOpenFileNames(nullptr, QStringLiteral("c"), QStringLiteral("/tmp"),
                                          QStringLiteral("A (*.a);;B (*.b)"))
                    .isEmpty());
        QVERIFY(prompts::getExistingDirectory(nullptr, QStringLiteral("d")).isEmpty());
        QVERIFY(prompts::getSaveFileName(nullptr, QStringLiteral("另存为"), QStringLiteral("a.txt")).isEmpty());

        QCOMPARE(recorder.requests.size(), 7);
        QCOMPARE(recorder.requests.at(2).value, QStringLiteral("old"));
        QCOMPARE(recorder.requests.at(3).value, QStringLiteral("b"));
        QCOMPARE(recorder.requests.at(4).items, (QStringList{QStringLiteral("A (*.a)"), QStringLiteral("B (*.b)")}));
        QCOMPARE(recorder.requests.at(4).kind, prompts::Kind::OpenFileNames);
    }

    void queued_answers_and_nesting() {
        prompts::Recorder outer;
        {
            prompts::Recorder inner;
            prompts::Answer text;
            text.text = QStringLiteral("新名字");
            prompts::Answer files;
            files.paths = {QStringLiteral("/a"), QStringLiteral("/b")};
            files.selected_filter = QStringLiteral("B (*.b)");
            inner.answers = {text, files};
            bool ok = false;
            QCOMPARE(prompts::getText(nullptr, QStringLiteral("t"), QStringLiteral("l"), QLineEdit::Normal, {}, &ok),
                     QStringLiteral("新名字"));
            QVERIFY(ok);
            QString filter;
            QCOMPARE(prompts::getOpenFileNames(nullptr, QStringLiteral("c"), {}, {}, &filter),
                     (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
            QCOMPARE(filter, QStringLiteral("B (*.b)"));
            QCOMPARE(inner.requests.size(), 2);
        }
        // The outer recorder is back in charge.
        prompts::information(nullptr, QStringLiteral("after"), QString());
        QCOMPARE(outer.titles(), QStringList{QStringLiteral("after")});
    }

    void custom_dialog_ends_with_the_answer() {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("移除资料库"));
        auto* accept = new QPushButton(QStringLiteral("移除"), &dialog);
        connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
        QSignalSpy finished(&dialog, &QDialog::finished);

        prompts::Recorder recorder;
        recorder.responder = [](const prompts::Request& request) {
            request.dialog->findChild<QPushButton*>()->click();
            prompts::Answer answer;
            answer.result = request.dialog->result();
            return answer;
        };
        QCOMPARE(prompts::exec(dialog, QStringLiteral("detail")), int(QDialog::Accepted));
        QCOMPARE(recorder.requests.first().title, QStringLiteral("移除资料库"));
        QCOMPARE(recorder.requests.first().text, QStringLiteral("detail"));
        QCOMPARE(finished.size(), 1);

        // Answered without touching the dialog: it ends with that result.
        recorder.responder = nullptr;
        QCOMPARE(prompts::exec(dialog), int(QDialog::Rejected));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void progress_dialog_is_shown_and_reported_without_an_answer() {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("正在加入资料库"));
        prompts::Recorder recorder;
        prompts::Answer queued;
        queued.button = QMessageBox::Yes;
        recorder.answers = {queued};
        prompts::show_progress(dialog, QStringLiteral("/data/资料"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(recorder.requests.size(), 1);
        QCOMPARE(recorder.requests.first().kind, prompts::Kind::Progress);
        QCOMPARE(recorder.requests.first().dialog.data(), &dialog);
        QCOMPARE(recorder.requests.first().text, QStringLiteral("/data/资料"));
        // The queued answer is still there for the next real question.
        QCOMPARE(prompts::question(nullptr, QStringLiteral("q"), QStringLiteral("?")), QMessageBox::Yes);
        dialog.hide();
    }
};

QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
