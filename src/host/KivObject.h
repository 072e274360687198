// The host's object model as the expression library sees it.
//
// A TObject owns named tokens, answered by its TokenInterface per index and stage.
// A StageObject also has an ordered map of measurement stages. NotificationObjects
// tell a holder whether the object they were handed to still exists: the object keeps
// a reference to each one and clears each one, under its lock, when it dies. It keeps
// the reference also after the holder has let go, so that its destruction is ordered
// after every guard ever taken on the notification object; references nobody else
// holds any more are dropped on the next hand-over, so they never pile up.
#pragma once

#include "KivIdentifier.h"
#include "KivValue.h"

#include <QString>
#include <QStringList>
#include <boost/shared_ptr.hpp>
#include <atomic>
#include <mutex>
#include <vector>

class QImage;

namespace Kiv {

class TObject;

// Persistent ids of token names and the kinds of value types ("traits") the host
// treats specially. Unknown names have the id TOKEN_GENERIC. The ids TOKEN_TIME (9)
// and TOKEN_RANDOM (10), given to "now" and "random", mark tokens whose values change
// without their object changing and are therefore never cached.
class TokenRegistry {
public:
    using TokenId_t = int;
    using TraitId_t = int;
    static constexpr TokenId_t TOKEN_GENERIC = 0;
    static constexpr TokenId_t TOKEN_TIME = 9;
    static constexpr TokenId_t TOKEN_RANDOM = 10;

    static TokenId_t getTokenId(QString const& name);
    static QString getTokenName(TokenId_t id);
    static void registerToken(QString const& name, TokenId_t id);

    static void registerTraitType(int typeId, TraitId_t kind);
    // The kind registered for a value type; 0 for none.
    static TraitId_t getTraitType(int typeId);
};

// What the host knows of one token: category, type, name, description, and for a
// token of TYPE_ATTRIBUTES the value type whose attributes it offers.
class TokenInfo {
public:
    using Category_t = int;
    using Type_t = int;
    static constexpr Category_t CATEGORY_GENERIC = 0;
    static constexpr Category_t CATEGORY_SYMBOL = 25;
    static constexpr Type_t TYPE_PLAIN = 0;
    static constexpr Type_t TYPE_ATTRIBUTES = 23;

    TokenInfo() = default;
    TokenInfo(Category_t category, Type_t type, QString name, QString description, int valueType = 0)
        : category(category), type(type), name(std::move(name)), description(std::move(description)),
          valueType(valueType) {}

    Category_t getCategory() const { return category; }
    Type_t getType() const { return type; }
    QString const& getName() const { return name; }
    QString const& getDescription() const { return description; }
    int getValueType() const { return valueType; }

private:
    Category_t category = CATEGORY_GENERIC;
    Type_t type = TYPE_PLAIN;
    QString name;
    QString description;
    int valueType = 0;
};

// Answers the tokens of an object. The base answers no token at all.
class TokenInterface {
public:
    virtual ~TokenInterface();
    virtual void getTokens(std::vector<TokenInfo>* tokens) const;
    // The ids of the tokens that getTokens(TokenInfo) lists.
    virtual void getTokens(std::vector<TokenRegistry::TokenId_t>* tokens) const;
    // Kiv::Value::UNKNOWN for a name the interface lacks.
    virtual Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const;
    virtual Value getValue(TokenRegistry::TokenId_t const& id, IndexIdentifier const& index,
                           StageIdentifier const& stage) const;
    // Searches the list of getTokens(TokenInfo) for the name.
    virtual bool getTokenInfo(QString const& name, TokenInfo* info) const;
    virtual bool isCacheable() const;
    virtual unsigned getModifiedCounter(QString const& name) const;
    virtual QStringList getTokenChangeLog() const;
};

// Non-null getAnyReferencedObject() while the object it was handed to exists; null from
// the start of the object's destruction on. The flag may be read on any thread.
//
// A holder that hands the object on to code that reads it (the expression cache hands it
// to a filter) does so inside a Guard: an object whose destruction begins while a guard
// is held waits in TObject::detachNotificationObjects until the guard ends, and a guard
// taken after that sees null. So an object being destroyed is never handed on.
class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(NotificationObject const&) = delete;
    NotificationObject& operator=(NotificationObject const&) = delete;

    TObject const* getAnyReferencedObject() const { return object.load(std::memory_order_acquire); }

    class Guard {
    public:
        explicit Guard(NotificationObject const& notification)
            : lock(notification.mutex), object(notification.getAnyReferencedObject()) {}
        // The object, alive until the guard ends; null when it has gone or is going.
        TObject const* getObject() const { return object; }

    private:
        std::unique_lock<std::recursive_mutex> lock;
        TObject const* object;
    };

private:
    friend class TObject;
    std::atomic<TObject const*> object{nullptr};
    // Recursive: a guard's holder may destroy the object or take a second guard.
    mutable std::recursive_mutex mutex;
};

class TObject {
public:
    explicit TObject(TObject const* parent = nullptr) : parent(parent) {}
    // A copy is a new object: it has the parent but none of the notification objects.
    TObject(TObject const& other) : parent(other.parent) {}
    TObject& operator=(TObject const& other);
    virtual ~TObject();

    // Null when the object has no tokens.
    virtual TokenInterface const* getTokenInterface() const;
    TObject const* getParent() const { return parent; }
    void setParent(TObject const* newParent) { parent = newParent; }

    // Safe on any thread, also for two holders at once. A notification object handed to
    // an object whose destruction has begun stays null.
    void addNotificationObject(boost::shared_ptr<NotificationObject> const& notification) const;
    // Notification objects still held elsewhere (for tests and diagnostics).
    size_t getNotificationCount() const;

    // Clears every notification object, waiting for guards that other threads hold on
    // them; after it returns, every guard on them has ended before, also on a thread
    // that has since let the notification object go. ~TObject calls it, but only after
    // the derived parts are gone: a derived class whose state a holder may read while it
    // is destroyed on another thread calls it first in its own destructor.
    void detachNotificationObjects() const;

private:
    TObject const* parent;
    mutable std::mutex notificationMutex;
    mutable bool detached = false;
    mutable std::vector<boost::shared_ptr<NotificationObject>> notifications;
};

namespace ElementCreator {
enum Element_t { ELEMENT_UNKNOWN = 0, ELEMENT_POINT, ELEMENT_LINE, ELEMENT_PLANE, ELEMENT_CIRCLE, ELEMENT_CYLINDER };
}

// Validity and data of one stage of a StageObject.
struct StageState {
    bool valid = true;
    bool hasData = true;
};

class StageObject : public TObject {
public:
    enum ComputationState_t { CS_NOT_COMPUTED = 0, CS_OK, CS_WARNING, CS_FAILED };
    // The stages in ascending order, each with its state: a sorted vector, since an
    // object has a handful of stages and a loop call tests every one of them.
    using StageMap = std::vector<std::pair<StageIdentifier, StageState>>;

    explicit StageObject(TObject const* parent = nullptr) : TObject(parent) {}
    ~StageObject() override;

    virtual ElementCreator::Element_t getElementType() const;
    virtual bool isStageValid(StageIdentifier const& stage) const;
    virtual bool hasDataForStage(StageIdentifier const& stage) const;
    // Both answers above in one call ({false, false} for a stage the object lacks), for
    // a caller that asks both at every stage, as a loop function does: the stage is
    // found once. A class that overrides either of the two overrides this as well.
    virtual StageState getStageState(StageIdentifier const& stage) const;
    // False when the object was never computed at that stage.
    virtual bool getComputationState(StageIdentifier const& stage, ComputationState_t* state) const;

    StageMap::const_iterator getStageBegin() const { return stages.begin(); }
    StageMap::const_iterator getStageEnd() const { return stages.end(); }
    void setStage(StageIdentifier const& stage, StageState state = StageState());
    void removeStage(StageIdentifier const& stage);

private:
    // The position of the first stage not below `stage` (stages.size() for none).
    size_t findPosition(StageIdentifier const& stage) const;
    // Whether the stage at `position` (which may be stages.size()) is `stage`.
    bool isStageAt(size_t position, StageIdentifier const& stage) const;
    StageMap::const_iterator findStage(StageIdentifier const& stage) const;

    StageMap stages;
};

namespace Token {
// The picture that stands for an element type in a computation state.
class ObjectTypeAndState {
public:
    ObjectTypeAndState(QString const& name, ElementCreator::Element_t type, StageObject::ComputationState_t state)
        : name(name), type(type), state(state) {}
    QString const& getName() const { return name; }
    // A 16x16 picture: the state's colour with a mark per element type.
    QImage getImage() const;

private:
    QString name;
    ElementCreator::Element_t type;
    StageObject::ComputationState_t state;
};
} // namespace Token

// A project element that refers to other objects.
class ProjectElementReference {
public:
    ProjectElementReference() = default;
    explicit ProjectElementReference(std::vector<TObject*> objects) : objects(std::move(objects)) {}
    virtual ~ProjectElementReference();
    virtual bool isValid() const { return true; }
    virtual bool getReferencedObjects(std::vector<TObject*>* out) const;

private:
    std::vector<TObject*> objects;
};

// A value that refers to a project element; the metatype "Kiv::Reference".
class Reference {
public:
    Reference() = default;
    explicit Reference(boost::shared_ptr<ProjectElementReference> proxy) : proxy(std::move(proxy)) {}

    bool isReferencedProxyObjectValid() const { return proxy && proxy->isValid(); }
    boost::shared_ptr<ProjectElementReference> const& getReferencedProxyObject() const { return proxy; }
    // The token of the one referenced object; UNKNOWN when there is not exactly one.
    Value getTokenValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const;

    friend bool operator==(Reference const& a, Reference const& b) { return a.proxy == b.proxy; }
    friend bool operator!=(Reference const& a, Reference const& b) { return !(a == b); }

private:
    boost::shared_ptr<ProjectElementReference> proxy;
};

} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Reference)
