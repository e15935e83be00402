#pragma once
#include <cstddef>

namespace NVumAI
{
// The search bookkeeping of a node.
struct CAStarNodeBase
{
    int f = 0; // g + h
    int g = 0; // cost from the start
    int h = 0; // estimate to the goal
    CAStarNodeBase* parent = nullptr;
};

// A node of the search: the instantiation's node value and its bookkeeping.
template <class Node> class CAStarPathNode : public Node, public CAStarNodeBase
{
public:
    using TNodeValue = Node;

    CAStarPathNode() = default;
    explicit CAStarPathNode(const Node& node) : Node(node) {}

    CAStarPathNode* GetParent() const { return static_cast<CAStarPathNode*>(parent); }
};

// The start and goal of a search and its two iteration limits (0: none).
// The instantiation's goal derives from it and adds its goal test
// (IsGoal), heuristic (Heuristic) and step cost (StepCost).
template <class Node> class CAStarGoalBase
{
public:
    using TPathNode = CAStarPathNode<Node>;

    virtual ~CAStarGoalBase() = default;
    virtual void SetStartNode(TPathNode* node) { m_startNode = node; }
    virtual void SetGoalNode(TPathNode* node) { m_goalNode = node; }

    TPathNode* GetStartNode() const { return m_startNode; }
    TPathNode* GetGoalNode() const { return m_goalNode; }
    void SetIterationLimit(int limit) { m_iterationLimit = limit; }
    void SetTotalIterationLimit(int limit) { m_totalIterationLimit = limit; }
    int GetIterationLimit() const { return m_iterationLimit; }
    int GetTotalIterationLimit() const { return m_totalIterationLimit; }

protected:
    TPathNode* m_startNode = nullptr;
    TPathNode* m_goalNode = nullptr;
    int m_iterationLimit = 0;
    int m_totalIterationLimit = 0;
};

// A resumable A* search: each call of Search runs at most the per-call
// limit of iterations and keeps open and closed sets for the next call.
//   Goal:    IsGoal(path node), Heuristic(path node), StepCost(from, to),
//            ClearGoalData().
//   Storage: MakeNode(node value) (null when out of memory), PushOpen,
//            PopOpen, IsOpenEmpty, Close, Clear.
//   Map:     GetSuccessors(path node, list of node values).
template <class Goal, class Storage, class Map> class CAStarCoreFunc : public Goal, public Storage
{
public:
    enum EStatus
    {
        kIdle = 1,
        kSearching = 2,
        kLimitReached = 3, // also: a path node could not be had
        kFound = 4,
        kNoPath = 5,
    };
    using TPathNode = typename Goal::TPathNode;
    using TNodeList = typename Map::TNodeList;

    void SetMap(Map* map) { m_map = map; }
    Map* GetMap() const { return m_map; }
    int GetStatus() const { return m_status; }
    int GetIterationsThisCall() const { return m_iterationsThisCall; }
    int GetIterationsTotal() const { return m_iterationsTotal; }
    TPathNode* GetExpandedNode() const { return m_expanded; }
    int m_completionStamp = 0;

    void Reset()
    {
        this->SetStartNode(nullptr);
        this->SetGoalNode(nullptr);
        this->ClearGoalData();
        this->Clear();
        m_status = kIdle;
        m_expanded = nullptr;
        m_iterationsThisCall = 0;
        m_iterationsTotal = 0;
    }

    // Makes the start node and pushes it; the goal data is the owner's to
    // set. Searching once both nodes exist.
    bool Start(const typename TPathNode::TNodeValue& startValue, TPathNode* goalNode)
    {
        TPathNode* start = this->MakeNode(startValue);
        if (!start)
            return false;
        this->PushOpen(start);
        this->SetStartNode(start);
        this->SetGoalNode(goalNode);
        if (this->GetStartNode() && this->GetGoalNode())
            m_status = kSearching;
        return m_status == kSearching;
    }

    // Iterations run by this call; 0 when not searching.
    int Search()
    {
        if (m_status != kSearching)
            return 0;
        m_iterationsThisCall = 0;
        for (;;)
        {
            ++m_iterationsTotal;
            ++m_iterationsThisCall;
            m_expanded = this->PopOpen();
            if (this->IsGoal(*m_expanded))
            {
                this->SetGoalNode(m_expanded);
                m_status = kFound;
                break;
            }
            if (!Expand())
            {
                m_status = kLimitReached;
                break;
            }
            this->Close(m_expanded);
            if (this->m_totalIterationLimit != 0 && m_iterationsTotal >= this->m_totalIterationLimit)
            {
                m_status = kLimitReached;
                break;
            }
            if (this->IsOpenEmpty())
            {
                m_status = kNoPath;
                break;
            }
            if (this->m_iterationLimit != 0 && m_iterationsThisCall >= this->m_iterationLimit)
                break;
        }
        return m_iterationsThisCall;
    }

private:
    // False when a successor's path node could not be had.
    bool Expand()
    {
        m_successors.clear();
        if (m_map)
            m_map->GetSuccessors(*m_expanded, m_successors);
        for (const auto& value : m_successors)
        {
            TPathNode* node = this->MakeNode(value);
            if (!node)
                return false;
            node->parent = m_expanded;
            node->g = m_expanded->g + this->StepCost(*m_expanded, *node);
            node->h = this->Heuristic(*node);
            node->f = node->g + node->h;
            this->PushOpen(node);
        }
        return true;
    }

    int m_status = kIdle;
    Map* m_map = nullptr;
    TPathNode* m_expanded = nullptr;
    int m_iterationsThisCall = 0;
    int m_iterationsTotal = 0;
    TNodeList m_successors;
};
} // namespace NVumAI
