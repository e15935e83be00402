#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/AppSystemCreator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The system registry: the ordered registrations of the application
// systems, their creation and their two initialisations.
class IGameSystemManager
{
public:
    virtual ~IGameSystemManager() = default;
    virtual void CreateAndInitializeCoreSystems() = 0;
    virtual void ShutdownSystems() = 0;
    virtual void ShutdownGameSystems() = 0;
    virtual void RegisterSystem(const char* name, std::unique_ptr<IAppSystemCreator> creator) = 0;
    virtual void RegisterCoreSystems() = 0;
    virtual void CreateSystems() = 0;
    virtual void ConnectGuiScripting() = 0;
    virtual void InitializeSystems() = 0;
    virtual void SetUpPostEffects() = 0;
    virtual void RegisterGameSystems() = 0;
    virtual bool CreateSystemsTimeSliced(int64_t budgetMicroseconds) = 0;
    virtual void ConnectGameSystems() = 0;
    virtual bool InitializeSystemsTimeSliced(int64_t budgetMicroseconds,
                                             const CPropertyContainer* systems) = 0;
    virtual bool PostInitializeSystemsTimeSliced(int64_t budgetMicroseconds,
                                                 const CPropertyContainer* systems) = 0;
};

// What the project's "systems" node says about one system.
struct SSystemNode
{
    bool enabled = false;
    const CPropertyContainer* params = nullptr;
};

class CGameSystemManager : public IGameSystemManager, public CSingle<IGameSystemManager>
{
public:
    // Fills the registrations of one list (RegisterSystem per row). The table
    // names classes of every subsystem, so it is compiled at the top.
    using SystemTable = void (*)(IGameSystemManager& manager);
    // Finds the child of the "systems" node named `name`.
    using SystemNodeFinder = bool (*)(const CPropertyContainer* systems, const char* name, SSystemNode& node);

    // The steps that wire systems of the subsystems above together.
    struct SWiring
    {
        void (*startAIMemory)() = nullptr;
        void (*connectGuiScripting)() = nullptr;
        void (*setUpPostEffects)() = nullptr;
        void (*connectGameSystems)() = nullptr;
        void (*finishPostInitialization)() = nullptr;
    };

    // Everything the registry calls outside itself: the two tables, the
    // project's system nodes (CProject::FindSystemNode) and the wiring. The
    // shell builds it; tests hand in their own.
    struct SHooks
    {
        SystemTable coreTable = nullptr;
        SystemTable gameTable = nullptr;
        SystemNodeFinder nodeFinder = nullptr;
        SWiring wiring;
    };

    // The code the destructor ends the process with.
    static void SetExitCode(int code);

    CGameSystemManager();
    explicit CGameSystemManager(const SHooks& hooks);
    // Ends the process: the systems are never destroyed one by one.
    ~CGameSystemManager() override;

    void CreateAndInitializeCoreSystems() override;
    void ShutdownSystems() override;
    void ShutdownGameSystems() override;
    void RegisterSystem(const char* name, std::unique_ptr<IAppSystemCreator> creator) override;
    void RegisterCoreSystems() override;
    void CreateSystems() override;
    void ConnectGuiScripting() override;
    void InitializeSystems() override;
    void SetUpPostEffects() override;
    void RegisterGameSystems() override;
    bool CreateSystemsTimeSliced(int64_t budgetMicroseconds) override;
    void ConnectGameSystems() override;
    bool InitializeSystemsTimeSliced(int64_t budgetMicroseconds, const CPropertyContainer* systems) override;
    bool PostInitializeSystemsTimeSliced(int64_t budgetMicroseconds,
                                         const CPropertyContainer* systems) override;

    struct SCreated
    {
        std::string name;
        IAppSystem* system = nullptr;
        IAppSystemCreator* creator = nullptr;
    };
    size_t GetRegisteredCount() const { return m_registered.size(); }
    const std::vector<SCreated>& GetCreated() const { return m_created; }
    int GetCursor() const { return m_cursor; }
    int GetCoreCount() const { return m_coreCount; }

private:
    struct SRegistration
    {
        std::string name;
        std::unique_ptr<IAppSystemCreator> creator;
    };
    void DestroyFrom(size_t first);
    bool FindSystemNode(const CPropertyContainer* systems, const std::string& name, SSystemNode& node) const;

    SHooks m_hooks;
    std::vector<SRegistration> m_registered;
    std::vector<SCreated> m_created;
    int m_cursor = 0;
    int m_coreCount = 0;
};
