// The host's hook that resolves application references of the expression language.
//
// The host builds exactly one object of a derived class; it registers itself for
// its lifetime. Threads: the registration is a plain static, set and cleared on the
// host's thread.
#pragma once

#include <KivValue.h>

#include <QString>

namespace Kiv {
namespace Expression {

class EvaluationInterface {
public:
    // Kiv::ProgError "Singleton object" while another object is registered.
    EvaluationInterface();
    // A copy is not registered; copying and assigning carry nothing over.
    EvaluationInterface(EvaluationInterface const&) {}
    EvaluationInterface& operator=(EvaluationInterface const&) { return *this; }
    virtual ~EvaluationInterface();

    // Given the reference text and a default-constructed result: true with the value
    // in *result, or false with an error text in *result.
    virtual bool evaluateReference(QString const& reference, Kiv::Trait* result) = 0;

    // Kiv::ProgError "EvaluationInterface not initialized" when none is registered.
    static EvaluationInterface* getInterface();

private:
    static EvaluationInterface* _instance;
};

} // namespace Expression
} // namespace Kiv
