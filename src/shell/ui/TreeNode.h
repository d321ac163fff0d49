#pragma once

// The object a node of the project tree shows, as a typed reference.

#include <cstddef>
#include <type_traits>
#include <variant>

class QDebug;
class QModelIndex;
class TInverter;
class TProductionLine;
class TQVProject;
class TTemplate;
class TTViewNodeHandler;
struct TUnloadedInverter;
class TVisualGroup;

// The kinds of node, in the order of TTreeNode's alternatives. A new kind of
// node (a template, a sequence program, a parameter filter) adds its object
// type to TTreeNode::TObject, its kind here and its name to TreeNodeKindName;
// the compiler checks that the three agree.
// Program: an inverter's sequence program, by the inverter's program-node
// binding (TInverter::SubTreeNode, whose owner is the inverter).
// Template: a template stored with an inverter (in its Templates).
// Unloaded: an inverter section of the project file that gave no inverter
// (in the project's Unloaded).
enum class ETreeNodeKind { None, Project, Line, Inverter, View, Program, Template, Unloaded, Count };

// A typed reference to the object of a tree node. The tree owns none of its
// objects; it compares them by identity and hands them out by their type.
// Made from a const pointer it names the same object (a key to look up).
class TTreeNode {
public:
    using TObject = std::variant<std::monostate, TQVProject*, TProductionLine*, TInverter*, TVisualGroup*,
                                 TTViewNodeHandler*, TTemplate*, TUnloadedInverter*>;
    static_assert(std::variant_size_v<TObject> == std::size_t(ETreeNodeKind::Count));

    TTreeNode() = default;
    TTreeNode(std::nullptr_t) {}
    // From the object of any kind the tree shows (nullptr: no object).
    template <class T, class = std::enable_if_t<std::is_constructible_v<TObject, T*>>>
    TTreeNode(const T* object) {
        if (object)
            m_object = const_cast<T*>(object);
    }

    ETreeNodeKind Kind() const { return ETreeNodeKind(m_object.index()); }
    bool IsNull() const { return Kind() == ETreeNodeKind::None; }
    explicit operator bool() const { return !IsNull(); }
    // The object when it is of type T, else nullptr.
    template <class T> T* As() const {
        T* const* held = std::get_if<T*>(&m_object);
        return held ? *held : nullptr;
    }
    friend bool operator==(const TTreeNode&, const TTreeNode&) = default;

private:
    TObject m_object;
};

// "None", "Project", "Line", "Inverter", "View", "Program", "Template",
// "Unloaded".
const char* TreeNodeKindName(ETreeNodeKind kind);
// "Inverter(0x...)", for test failures and traces.
QDebug operator<<(QDebug debug, const TTreeNode& node);

// The kind and the object of a node of the project tree's model.
ETreeNodeKind TreeNodeKind(const QModelIndex& node);
TTreeNode TreeNodeObject(const QModelIndex& node);
