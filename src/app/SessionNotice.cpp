/*
 * Places one band item, built from inline QML, over the view's content item and reuses it on later
 * calls.
 */
#include "SessionNotice.h"

#include "debug/Debugging.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

TW_LOG_CHANNEL("tw-main");

namespace {

const char* const kBand = R"(import QtQuick 2.15
Rectangle {
    objectName: "sessionNotice"
    property alias text: label.text
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.top: parent ? parent.top : undefined
    height: label.implicitHeight + 16
    z: 10000
    color: "#b00020"
    Text {
        id: label
        objectName: "sessionNoticeText"
        anchors.fill: parent
        anchors.margins: 8
        color: "white"
        font.pixelSize: 14
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
)";

} // namespace

QQuickItem* showSessionNotice(QQuickView* view, const QString& text)
{
    if (!view || !view->contentItem())
        return nullptr;
    QQuickItem* parent = view->contentItem();
    // The band is found by objectName, so a second call only changes the text and never stacks a
    // second band.
    if (auto* existing = parent->findChild<QQuickItem*>(QStringLiteral("sessionNotice"))) {
        existing->setProperty("text", text);
        return existing;
    }
    QQmlComponent component(view->engine());
    component.setData(kBand, QUrl(QStringLiteral("qrc:/SessionNotice.qml")));
    // beginCreate lets the parent be set before completion, so the band's anchors bind to the
    // content item from the start.
    QObject* object = component.beginCreate(view->engine()->rootContext());
    auto* band = qobject_cast<QQuickItem*>(object);
    if (!band) {
        for (const QQmlError& e : component.errors())
            logError("cannot show the session notice: %s", qPrintable(e.toString()));
        // Anything created that is not an item is deleted here; a null object is harmless to
        // delete.
        delete object;
        return nullptr;
    }
    // The QObject parent makes the content item own the band.
    band->setParent(parent);
    band->setParentItem(parent);
    band->setProperty("text", text);
    component.completeCreate();
    logWarn("session notice: %s", qPrintable(text));
    return band;
}
