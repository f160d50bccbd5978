#pragma once
// CBKDAG<V>: a directed acyclic graph whose vertices carry a V (not owned).
// The graph owns its vertices and edges. An edge that would close a cycle is
// refused. The evaluation order lists every vertex after all the vertices its
// edges point to; a structural change marks it stale and the next reader
// recomputes it once, so a merge of many edges costs one recomputation and
// reading it per frame is a plain array walk.
//
// Walks are iterative: long chains do not grow the call stack.

#include <cstdint>

#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::Data {

template <class V>
class CBKDAG {
public:
    class CEdge;

    class CVertex {
    public:
        std::uint32_t m_iSerial = 0;
        V m_Entity{};
        CBKArray<CEdge*> m_aIncoming;
        CBKArray<CEdge*> m_aOutgoing;
        CBKDAG* m_pGraph = nullptr;
        bool m_bScratch = false;  // free for the walks of derived graphs

    private:
        friend class CBKDAG;
        // Scratch state of the walks.
        std::uint32_t m_iWalk = 0;
        bool m_bMarked = false;
        CVertex* m_pCopy = nullptr;
    };

    class CEdge {
    public:
        CVertex* m_pFrom = nullptr;
        CVertex* m_pTo = nullptr;
        std::uint32_t m_iSerial = 0;
    };

    CBKDAG() = default;
    virtual ~CBKDAG() { Clear(); }
    CBKDAG(const CBKDAG&) = delete;
    CBKDAG& operator=(const CBKDAG&) = delete;

    const CBKArray<CVertex*>& GetVertices() const { return m_aVertices; }
    const CBKArray<CEdge*>& GetEdges() const { return m_aEdges; }
    const CBKArray<CVertex*>& GetEvaluationOrder() const
    {
        if (m_bOrderStale) const_cast<CBKDAG*>(this)->ComputeEvaluationOrder();
        return m_aOrder;
    }
    size_t GetVertexCount() const { return m_aVertices.GetSize(); }
    size_t GetEdgeCount() const { return m_aEdges.GetSize(); }

    CVertex* AddVertex(const V& entity)
    {
        CVertex* vertex = NewVertex(entity);
        m_bOrderStale = true;
        return vertex;
    }

    CVertex* FindVertex(const V& entity) const
    {
        for (CVertex* vertex : m_aVertices)
            if (vertex->m_Entity == entity) return vertex;
        return nullptr;
    }

    // The edge from -> to, or null.
    CEdge* FindEdge(const CVertex* from, const CVertex* to) const
    {
        if (!from) return nullptr;
        for (CEdge* edge : from->m_aOutgoing)
            if (edge->m_pTo == to) return edge;
        return nullptr;
    }

    // False (and an error-log line) when the edge would make the graph cyclic.
    bool AddEdge(CVertex* from, CVertex* to)
    {
        if (!from || !to || from->m_pGraph != this || to->m_pGraph != this) return false;
        const bool cyclic = Reaches(to, from);
        CEdge* edge = NewEdge(from, to);
        if (cyclic) {
            auto& log = Brakko::Common::CBKLog::Instance().ErrorLog();
            Brakko::Common::CBKLog::Write(log, "AddEdge failed: DAG would be cyclic otherwise.\r\n");
            Unlink(edge);
            delete edge;
            return false;
        }
        m_bOrderStale = true;
        return true;
    }

    void RemoveEdge(CEdge* edge)
    {
        if (!edge) return;
        Unlink(edge);
        delete edge;
        m_bOrderStale = true;
    }

    // Removes the vertex with all its edges.
    void RemoveVertex(CVertex* vertex)
    {
        if (!vertex || vertex->m_pGraph != this) return;
        DropVertex(vertex);
        m_bOrderStale = true;
    }

    // An undirected walk from the first vertex reaches every vertex.
    bool IsConnected()
    {
        if (m_aVertices.IsEmpty()) return true;
        return MarkComponent(m_aVertices[0]) == m_aVertices.GetSize();
    }

    // Adds the other graph's vertices and edges to this one; the other is
    // left empty.
    void Merge(CBKDAG& other)
    {
        if (&other == this) return;
        for (CVertex* vertex : other.m_aVertices) vertex->m_pCopy = NewVertex(vertex->m_Entity);
        // A subgraph of an acyclic graph added to disjoint vertices stays acyclic.
        for (CEdge* edge : other.m_aEdges) NewEdge(edge->m_pFrom->m_pCopy, edge->m_pTo->m_pCopy);
        other.Clear();
        m_bOrderStale = true;
    }

    // Moves the vertices an undirected walk reaches from start, with their
    // edges, into target.
    void Split(CVertex* start, CBKDAG& target)
    {
        if (!start || start->m_pGraph != this || &target == this) return;
        MarkComponent(start);
        for (CVertex* vertex : m_aVertices)
            vertex->m_pCopy = vertex->m_bMarked ? target.NewVertex(vertex->m_Entity) : nullptr;
        for (CEdge* edge : m_aEdges)
            if (edge->m_pFrom->m_bMarked && edge->m_pTo->m_bMarked)
                target.NewEdge(edge->m_pFrom->m_pCopy, edge->m_pTo->m_pCopy);
        // The walk took whole components: every edge of a marked vertex stays
        // among marked vertices, so one filtering pass removes them all.
        size_t kept = 0;
        for (CEdge* edge : m_aEdges) {
            if (edge->m_pFrom->m_bMarked)
                delete edge;
            else
                m_aEdges[kept++] = edge;
        }
        m_aEdges.Resize(kept);
        kept = 0;
        for (CVertex* vertex : m_aVertices) {
            if (vertex->m_bMarked)
                delete vertex;
            else
                m_aVertices[kept++] = vertex;
        }
        m_aVertices.Resize(kept);
        m_bOrderStale = true;
        target.m_bOrderStale = true;
    }

    // Consumers before their producers; an edge's target before its source.
    void ComputeEvaluationOrder()
    {
        m_bOrderStale = false;
        m_aOrder.RemoveAll();
        for (CVertex* vertex : m_aVertices) vertex->m_bMarked = false;
        struct SFrame {
            CVertex* vertex;
            size_t next;
        };
        CBKArray<SFrame> stack;
        for (CVertex* root : m_aVertices) {
            if (!root->m_aOutgoing.IsEmpty() || root->m_bMarked) continue;
            Visit(root, stack);
            while (!stack.IsEmpty()) {
                SFrame& frame = stack.GetLast();
                if (frame.next >= frame.vertex->m_aIncoming.GetSize()) {
                    stack.RemoveLast();
                    continue;
                }
                CVertex* producer = frame.vertex->m_aIncoming[frame.next++]->m_pFrom;
                if (!producer->m_bMarked && AllTargetsMarked(producer)) Visit(producer, stack);
            }
        }
    }

    // Frees every vertex and edge (not the entities).
    void Clear()
    {
        for (CEdge* edge : m_aEdges) delete edge;
        for (CVertex* vertex : m_aVertices) delete vertex;
        m_aEdges.RemoveAll();
        m_aVertices.RemoveAll();
        m_aOrder.RemoveAll();
        m_bOrderStale = false;
    }

protected:
    CBKArray<CEdge*> m_aEdges;
    CBKArray<CVertex*> m_aVertices;
    CBKArray<CVertex*> m_aOrder;
    std::uint32_t m_iNextVertexSerial = 0;
    std::uint32_t m_iNextEdgeSerial = 0;
    bool m_bOrderStale = false;

    // Marks exactly the vertices an undirected walk from start reaches;
    // returns their number.
    size_t MarkComponent(CVertex* start)
    {
        for (CVertex* vertex : m_aVertices) vertex->m_bMarked = false;
        CBKArray<CVertex*> pending;
        pending.Add(start);
        start->m_bMarked = true;
        size_t reached = 1;
        while (!pending.IsEmpty()) {
            CVertex* vertex = pending.GetLast();
            pending.RemoveLast();
            for (CEdge* edge : vertex->m_aIncoming)
                if (!edge->m_pFrom->m_bMarked) {
                    edge->m_pFrom->m_bMarked = true;
                    ++reached;
                    pending.Add(edge->m_pFrom);
                }
            for (CEdge* edge : vertex->m_aOutgoing)
                if (!edge->m_pTo->m_bMarked) {
                    edge->m_pTo->m_bMarked = true;
                    ++reached;
                    pending.Add(edge->m_pTo);
                }
        }
        return reached;
    }

private:
    CVertex* NewVertex(const V& entity)
    {
        auto* vertex = new CVertex();
        vertex->m_iSerial = m_iNextVertexSerial++;
        vertex->m_Entity = entity;
        vertex->m_pGraph = this;
        m_aVertices.Add(vertex);
        return vertex;
    }

    CEdge* NewEdge(CVertex* from, CVertex* to)
    {
        auto* edge = new CEdge();
        edge->m_pFrom = from;
        edge->m_pTo = to;
        edge->m_iSerial = m_iNextEdgeSerial++;
        m_aEdges.Add(edge);
        from->m_aOutgoing.Add(edge);
        to->m_aIncoming.Add(edge);
        return edge;
    }

    static void RemoveFrom(CBKArray<CEdge*>& list, CEdge* edge)
    {
        for (size_t i = 0; i < list.GetSize(); ++i)
            if (list[i] == edge) {
                list.RemoveAt(i);
                return;
            }
    }

    void Unlink(CEdge* edge)
    {
        RemoveFrom(m_aEdges, edge);
        RemoveFrom(edge->m_pFrom->m_aOutgoing, edge);
        RemoveFrom(edge->m_pTo->m_aIncoming, edge);
    }

    void DropVertex(CVertex* vertex)
    {
        while (!vertex->m_aIncoming.IsEmpty()) {
            CEdge* edge = vertex->m_aIncoming.GetLast();
            Unlink(edge);
            delete edge;
        }
        while (!vertex->m_aOutgoing.IsEmpty()) {
            CEdge* edge = vertex->m_aOutgoing.GetLast();
            Unlink(edge);
            delete edge;
        }
        for (size_t i = 0; i < m_aVertices.GetSize(); ++i)
            if (m_aVertices[i] == vertex) {
                m_aVertices.RemoveAt(i);
                break;
            }
        delete vertex;
    }

    // Whether a walk along outgoing edges from start reaches target. In an
    // acyclic graph, an edge from -> to closes a cycle exactly when to
    // reaches from, so only the part below `to` is walked.
    bool Reaches(CVertex* start, CVertex* target)
    {
        if (start == target) return true;
        if (++m_iWalk == 0) {  // wrapped: old marks could match again
            for (CVertex* vertex : m_aVertices) vertex->m_iWalk = 0;
            m_iWalk = 1;
        }
        const std::uint32_t walk = m_iWalk;
        CBKArray<CVertex*> pending;
        pending.Add(start);
        start->m_iWalk = walk;
        while (!pending.IsEmpty()) {
            CVertex* vertex = pending.GetLast();
            pending.RemoveLast();
            for (CEdge* edge : vertex->m_aOutgoing) {
                CVertex* next = edge->m_pTo;
                if (next == target) return true;
                if (next->m_iWalk != walk) {
                    next->m_iWalk = walk;
                    pending.Add(next);
                }
            }
        }
        return false;
    }

    std::uint32_t m_iWalk = 0;

    template <class Stack>
    void Visit(CVertex* vertex, Stack& stack)
    {
        m_aOrder.Add(vertex);
        vertex->m_bMarked = true;
        stack.Add({vertex, 0});
    }

    static bool AllTargetsMarked(const CVertex* vertex)
    {
        for (CEdge* edge : vertex->m_aOutgoing)
            if (!edge->m_pTo->m_bMarked) return false;
        return true;
    }
};

}  // namespace Brakko::Data
