/*
 * Implements the token name tables, the default answers of the token interface, the link between
 * objects and their notification holders, the per-stage states and the lookup of a token through a
 * reference. Token ids are translated to names and then answered by the name-based overloads, so
 * the shared tables must know a name before its id can yield a value. An object hands its address
 * to notifications under a list lock and clears it from them when it is detached or destroyed.
 * Stage states live in one sorted sequence that every query and change searches through
 * findPosition().
 */
#include "KivObject.h"

#include <QHash>
#include <QImage>
#include <algorithm>

namespace Kiv {

// ---- TokenRegistry ------------------------------------------------------------

namespace {
struct TokenTables {
    QHash<QString, TokenRegistry::TokenId_t> ids{{"now", TokenRegistry::TOKEN_TIME},
                                                 {"random", TokenRegistry::TOKEN_RANDOM}};
    QHash<int, TokenRegistry::TraitId_t> traitKinds;
};
// Built on first use, so that static initialisers of other translation units can register tokens
// whatever order they run in. The tables have no lock of their own: callers must not let a
// registration overlap another access.
TokenTables& tokenTables()
{
    static TokenTables tables;
    return tables;
}

int referenceType()
{
    // The static initialiser makes the registration happen once, however often the function is
    // called.
    static int const id = [] {
        int const type = qRegisterMetaType<Reference>("Kiv::Reference");
        Trait::registerComparator<Reference>();
        Trait::registerTrait(type, nullptr, "Kiv::Reference");
        return type;
    }();
    return id;
}
// Forces the registration during static initialisation, before anyone asks for the type.
int const registeredReferenceType = referenceType();
} // namespace

TokenRegistry::TokenId_t TokenRegistry::getTokenId(QString const& name)
{
    return tokenTables().ids.value(name, TOKEN_GENERIC);
}

QString TokenRegistry::getTokenName(TokenId_t id)
{
    // A reverse lookup that scans the table. It gives an empty string for an id without a name,
    // and an unspecified one of the names where several share the id.
    return tokenTables().ids.key(id);
}

void TokenRegistry::registerToken(QString const& name, TokenId_t id)
{
    tokenTables().ids.insert(name, id);
}

void TokenRegistry::registerTraitType(int typeId, TraitId_t kind)
{
    tokenTables().traitKinds.insert(typeId, kind);
}

TokenRegistry::TraitId_t TokenRegistry::getTraitType(int typeId)
{
    return tokenTables().traitKinds.value(typeId, 0);
}

// ---- TokenInterface -------------------------------------------------------------

TokenInterface::~TokenInterface() = default;

void TokenInterface::getTokens(std::vector<TokenInfo>* tokens) const
{
    tokens->clear();
}

void TokenInterface::getTokens(std::vector<TokenRegistry::TokenId_t>* tokens) const
{
    std::vector<TokenInfo> infos;
    getTokens(&infos);
    tokens->clear();
    // One id per token in the same order, so positions match the list of infos; names that are not
    // registered become TOKEN_GENERIC and are not dropped.
    for (TokenInfo const& info : infos)
        tokens->push_back(TokenRegistry::getTokenId(info.getName()));
}

Value TokenInterface::getValue(QString const&, IndexIdentifier const&, StageIdentifier const&) const
{
    return Value::UNKNOWN;
}

Value TokenInterface::getValue(TokenRegistry::TokenId_t const& id, IndexIdentifier const& index,
                               StageIdentifier const& stage) const
{
    QString const name = TokenRegistry::getTokenName(id);
    return name.isEmpty() ? Value::UNKNOWN : getValue(name, index, stage);
}

bool TokenInterface::getTokenInfo(QString const& name, TokenInfo* info) const
{
    std::vector<TokenInfo> infos;
    getTokens(&infos);
    // The first token of that name wins, and `info` stays untouched when there is none.
    for (TokenInfo const& candidate : infos)
        if (candidate.getName() == name) {
            *info = candidate;
            return true;
        }
    return false;
}

bool TokenInterface::isCacheable() const
{
    return true;
}

unsigned TokenInterface::getModifiedCounter(QString const&) const
{
    return 0;
}

QStringList TokenInterface::getTokenChangeLog() const
{
    return QStringList();
}

// ---- TObject ----------------------------------------------------------------------

TObject& TObject::operator=(TObject const& other)
{
    // Only the parent is copied. Notifications and the detached mark belong to this object's own
    // address, which its holders keep using after the assignment.
    parent = other.parent;
    return *this;
}

TObject::~TObject()
{
    // Derived parts are already destroyed here. A derived class whose state is used under a
    // notification's guard has to detach in its own destructor; the second call then finds an
    // empty list.
    detachNotificationObjects();
}

TokenInterface const* TObject::getTokenInterface() const
{
    return nullptr;
}

namespace {
// No holder but the object itself is left.
bool isLetGo(boost::shared_ptr<NotificationObject> const& notification)
{
    return notification.use_count() == 1;
}
} // namespace

void TObject::detachNotificationObjects() const
{
    std::vector<boost::shared_ptr<NotificationObject>> handed;
    {
        std::lock_guard<std::mutex> const lock(notificationMutex);
        // Set under the same lock that empties the list, so that a later addNotificationObject()
        // cannot store the address of an object that is going away.
        detached = true;
        handed.swap(notifications);
    }
    // Outside the list's lock: a guard's holder may hand this object a new notification.
    // Each one's lock is taken, also for those their holders have let go: a guard taken
    // on another thread before it let go ends before the object does.
    for (auto const& notification : handed) {
        // Waits until a guard held on another thread ends. The mutex is recursive, so a thread may
        // also destroy the object while holding the guard itself.
        std::lock_guard<std::recursive_mutex> const guard(notification->mutex);
        notification->object.store(nullptr, std::memory_order_release);
    }
}

void TObject::addNotificationObject(boost::shared_ptr<NotificationObject> const& notification) const
{
    std::lock_guard<std::mutex> const lock(notificationMutex);
    // Those their holders have let go: the reference count orders their drop here after
    // the holder's last use, guards included.
    notifications.erase(std::remove_if(notifications.begin(), notifications.end(), isLetGo), notifications.end());
    if (detached)
        return;
    // Stored while the list is locked, so a detach cannot fall between publishing the address and
    // listing the notification, which would leave the address uncleared.
    notification->object.store(this, std::memory_order_release);
    // Held once, so that it goes when its holder lets go, also when handed over again.
    if (std::find(notifications.begin(), notifications.end(), notification) == notifications.end())
        notifications.push_back(notification);
}

size_t TObject::getNotificationCount() const
{
    std::lock_guard<std::mutex> const lock(notificationMutex);
    // Notifications already let go stay listed until the next addition, so they are left out of
    // the count here.
    auto const isHeld = [](boost::shared_ptr<NotificationObject> const& notification) {
        return !isLetGo(notification);
    };
    return static_cast<size_t>(std::count_if(notifications.begin(), notifications.end(), isHeld));
}

// ---- StageObject ------------------------------------------------------------------

StageObject::~StageObject() = default;

ElementCreator::Element_t StageObject::getElementType() const
{
    return ElementCreator::ELEMENT_UNKNOWN;
}

inline size_t StageObject::findPosition(StageIdentifier const& stage) const
{
    // A binary search whose steps depend on the number of stages only: the choice at
    // each step is a conditional move, not a branch to predict. The first stage not
    // below `stage` lies in [first, first + n] throughout.
    size_t first = 0;
    // Needs `stages` in ascending order. With stages 2, 5, 9 and a search for 7, n = 3 moves first
    // to 1, n = 2 moves it to 2, and the loop ends at n = 1.
    for (size_t n = stages.size(); n > 1; n -= n / 2)
        first = stages[first + n / 2 - 1].first < stage ? first + n / 2 : first;
    // One candidate is left to compare: 9 is not below 7, so the result is 2, while a search for
    // 12 gives 3, the size. An empty sequence gives 0.
    return first < stages.size() && stages[first].first < stage ? first + 1 : first;
}

inline bool StageObject::isStageAt(size_t position, StageIdentifier const& stage) const
{
    return position < stages.size() && stages[position].first == stage;
}

inline StageObject::StageMap::const_iterator StageObject::findStage(StageIdentifier const& stage) const
{
    size_t const position = findPosition(stage);
    return isStageAt(position, stage) ? stages.begin() + position : stages.end();
}

bool StageObject::isStageValid(StageIdentifier const& stage) const
{
    auto const found = findStage(stage);
    return found != stages.end() && found->second.valid;
}

bool StageObject::hasDataForStage(StageIdentifier const& stage) const
{
    auto const found = findStage(stage);
    return found != stages.end() && found->second.hasData;
}

StageState StageObject::getStageState(StageIdentifier const& stage) const
{
    auto const found = findStage(stage);
    return found != stages.end() ? found->second : StageState{false, false};
}

bool StageObject::getComputationState(StageIdentifier const& stage, ComputationState_t* state) const
{
    // An invalid stage reports CS_FAILED even if it has data. For an unknown stage `state` is left
    // alone and the result is false.
    auto const found = findStage(stage);
    if (found == stages.end())
        return false;
    *state = !found->second.valid ? CS_FAILED : found->second.hasData ? CS_OK : CS_NOT_COMPUTED;
    return true;
}

void StageObject::setStage(StageIdentifier const& stage, StageState state)
{
    // The position found also serves as the insertion point, which keeps the order the search
    // relies on; a stage already present is overwritten, so none occurs twice.
    size_t const position = findPosition(stage);
    if (isStageAt(position, stage))
        stages[position].second = state;
    else
        stages.emplace(stages.begin() + position, stage, state);
}

void StageObject::removeStage(StageIdentifier const& stage)
{
    auto const found = findStage(stage);
    if (found != stages.end())
        stages.erase(found);
}

QImage Token::ObjectTypeAndState::getImage() const
{
    static QRgb const colours[] = {qRgb(160, 160, 160), qRgb(0, 160, 0), qRgb(230, 160, 0), qRgb(200, 0, 0)};
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // A state outside 0 to 3 takes the first colour, the grey of state 0.
    QRgb const colour = colours[state >= 0 && state <= 3 ? state : 0];
    // One filled row band per element type keeps the pictures of all types apart.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 2 == 0 || y == static_cast<int>(type))
                image.setPixel(x, y, colour);
    return image;
}

// ---- References -------------------------------------------------------------------

ProjectElementReference::~ProjectElementReference() = default;

bool ProjectElementReference::getReferencedObjects(std::vector<TObject*>* out) const
{
    *out = objects;
    return true;
}

Value Reference::getTokenValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const
{
    (void)registeredReferenceType;
    std::vector<TObject*> objects;
    // The order matters: the proxy is used only once the reference is known to be valid. Exactly
    // one object must come back, since with none or several there is no single one to ask.
    if (!isReferencedProxyObjectValid() || !proxy->getReferencedObjects(&objects) || objects.size() != 1)
        return Value::UNKNOWN;
    TokenInterface const* const tokens = objects.front()->getTokenInterface();
    return tokens ? tokens->getValue(name, index, stage) : Value::UNKNOWN;
}

} // namespace Kiv
