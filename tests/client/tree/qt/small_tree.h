#pragma once

#include "client/tree/node_tree.h"

#include <QAbstractItemModel>
#include <QtGlobal>
#include <cstring>
#include <string>
#include <vector>

namespace kivo::testing {

// Root(A(a1,a2),B(b1),C), made by build() so that a model may watch it being made.
struct SmallTree {
    NodeTree tree;
    TreeNode* root = nullptr;
    TreeNode* a = nullptr;
    TreeNode* a1 = nullptr;
    TreeNode* a2 = nullptr;
    TreeNode* b = nullptr;
    TreeNode* b1 = nullptr;
    TreeNode* c = nullptr;

    void build() {
        root = tree.addChild(nullptr, "Root");
        b = tree.addChild(root, "B");
        a = tree.addChildFirst(root, "A");
        a2 = tree.addChild(a, "a2");
        a1 = tree.insertBefore(a2, "a1");
        c = tree.addSibling(b, "C");
        b1 = tree.addChild(b, "b1");
    }
};

// The model's texts as "Root(A(a1,a2),B(b1),C)": what a view sees, asked through the model only.
inline std::string shapeOf(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
    std::string shape;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (row > 0) shape += ',';
        shape += model.data(index).toString().toStdString();
        if (model.hasChildren(index)) shape += '(' + shapeOf(model, index) + ')';
    }
    return shape;
}

// Collects what QAbstractItemModelTester reports (in its Warning mode) while it lives.
class ModelTesterLog {
public:
    ModelTesterLog() {
        failures().clear();
        previous() = qInstallMessageHandler(&ModelTesterLog::handle);
    }
    ~ModelTesterLog() { qInstallMessageHandler(previous()); }
    ModelTesterLog(const ModelTesterLog&) = delete;
    ModelTesterLog& operator=(const ModelTesterLog&) = delete;

    static std::vector<std::string>& failures() {
        static std::vector<std::string> reported;
        return reported;
    }

private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && std::strcmp(context.category, "qt.modeltest") == 0) {
            // The tester traces every signal at debug level; only its warnings are failures.
            if (type != QtDebugMsg && type != QtInfoMsg) failures().push_back(text.toStdString());
            return;
        }
        if (previous()) previous()(type, context, text);
    }
};

} // namespace kivo::testing
