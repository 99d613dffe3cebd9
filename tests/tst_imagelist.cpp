#include "imagelist/imagelistmodel.h"
#include "imagelist/imagelistview.h"
#include "support/sandbox.h"

#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

using namespace qw;

namespace {
QStringList paths(int n) {
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("/pics/%1.jpg").arg(i);
    return list;
}
} // namespace

class TestImageList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removalAndClearing_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("selected"); // row, or -1 for none
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        const QStringList five = paths(5);
        QTest::newRow("delete key on empty list") << 0 << -1 << "delete" << QStringList{};
        QTest::newRow("double-click on empty list") << 0 << -1 << "double" << QStringList{};
        QTest::newRow("clear on empty list") << 0 << -1 << "clear" << QStringList{};
        QTest::newRow("delete without selection") << 5 << -1 << "delete" << five;
        QTest::newRow("delete the only entry") << 1 << 0 << "delete" << QStringList{};
        QTest::newRow("delete entry 2 of 5")
            << 5 << 1 << "delete" << QStringList{five[0], five[2], five[3], five[4]};
        QTest::newRow("double-click entry 5 of 5")
            << 5 << 4 << "double" << QStringList{five[0], five[1], five[2], five[3]};
        QTest::newRow("clear list") << 5 << 2 << "clear" << QStringList{};
    }

    void removalAndClearing() {
        QFETCH(int, entries);
        QFETCH(int, selected);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        test::WindowFixture f;
        ImageListView* view = f.c().listView1;
        f.window->imageList().append(paths(entries));
        if (selected >= 0)
            view->selectRow(selected);
        else
            view->clearSelection();

        if (action == QLatin1String("delete")) {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Delete);
        } else if (action == QLatin1String("double")) {
            const QRect cell =
                selected >= 0 ? view->visualRect(view->model()->index(selected, 0)) : QRect();
            const QPoint at =
                selected >= 0 ? cell.center() : QPoint(5, view->viewport()->height() - 5);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        } else {
            f.c().pushButton6->click();
        }
        QCOMPARE(f.window->imageList().entries(), expected);
        QVERIFY(f.world.messages.shown.isEmpty());
    }

    void clearingLeavesTheOtherChoicesAlone() {
        test::WindowFixture f;
        f.c().option2->click();
        f.window->imageList().append(paths(3));
        f.c().pushButton6->click();
        QCOMPARE(f.window->imageList().count(), 0);
        QVERIFY(f.c().option2->isChecked());
    }

    void duplicatesStayAndOrderIsKept() {
        ImageListModel model;
        model.append(QStringLiteral("/a.jpg"));
        model.append(QStringList{QStringLiteral("/b.jpg"), QStringLiteral("/a.jpg")});
        model.insert(0, QStringLiteral("/c.jpg"));
        QCOMPARE(model.entries(),
                 (QStringList{QStringLiteral("/c.jpg"), QStringLiteral("/a.jpg"),
                              QStringLiteral("/b.jpg"), QStringLiteral("/a.jpg")}));
        model.setText(3, QStringLiteral("/d.jpg"));
        QCOMPARE(model.text(3), QStringLiteral("/d.jpg"));
    }

    void aBatchIsOneInsertion() {
        ImageListModel model;
        int inserts = 0;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { ++inserts; });
        model.append(paths(100000));
        QCOMPARE(inserts, 1);
        QCOMPARE(model.count(), 100000);
        QCOMPARE(model.text(99999), QStringLiteral("/pics/100000.jpg"));
    }

    void onlyLocalFilesMayBeDropped() {
        QMimeData text;
        text.setText(QStringLiteral("/tmp/a.jpg"));
        QVERIFY(droppedLocalPaths(&text).isEmpty());

        QMimeData remote;
        remote.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")),
                        QUrl(QStringLiteral("https://example.org/b.jpg"))});
        QVERIFY(droppedLocalPaths(&remote).isEmpty());

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.jpg")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/folder/")),
                       QUrl::fromLocalFile(QStringLiteral("/"))});
        QCOMPARE(droppedLocalPaths(&files),
                 (QStringList{QStringLiteral("/tmp/b.jpg"), QStringLiteral("/tmp/folder"),
                              QStringLiteral("/")}));
    }
};

QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
