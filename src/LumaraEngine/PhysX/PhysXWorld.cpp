/*
 * Runs a Bullet dynamics world whose bodies are addressed by slot. add() builds a body together
 * with the geometry its shape refers to, and place() teleports it. For followers, the bodies that
 * are not dynamic, setTarget() records where their objects went, and the next step() carries them
 * there while it advances the world in fixed steps. The results are then read back with
 * transformation() and linearVelocity(). Settings are copied, so a change reaches the world only
 * through applySettings().
 */
#include "LumaraEngine/PhysX/PhysXWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "LumaraEngine/PhysX/PhysXCookedMesh.h"

namespace LumaraEngine::Data {

namespace {

btTransform toBullet(const DualQuaternion& transformation) {
    // Bullet expects a unit rotation, so drift in the dual quaternion's real part is removed here.
    const Quaternion q = glm::normalize(transformation.real);
    const Vector3 t = transformation.translation();
    return btTransform{btQuaternion{q.x, q.y, q.z, q.w}, btVector3{t.x, t.y, t.z}};
}

DualQuaternion fromBullet(const btTransform& transformation) {
    const btQuaternion q = transformation.getRotation();
    const btVector3& t = transformation.getOrigin();
    // The component order differs: this constructor takes w first, while btQuaternion takes it
    // last.
    return DualQuaternion::fromRotationTranslation(Quaternion{q.w(), q.x(), q.y(), q.z()}, Vector3{t.x(), t.y(), t.z()});
}

/* Bullet keeps (1 − d)^Δt of a velocity per step, PhysX 1/(1 + c·Δt): the d that matches c over
   one fixed step */
btScalar bulletDamping(float perSecond) {
    // Written as a negation so that NaN ends up here too, along with zero and negative values.
    if(!(perSecond > 0.0f)) return 0.0f;
    const double dt = PhysXWorld::FixedTimestep;
    // Solves (1 − d)^Δt = 1/(1 + c·Δt) for d. With c = 0.5 and Δt = 1/60 the velocity keeps 0.9917
    // per step, which makes d about 0.392.
    return btScalar(std::clamp(1.0 - std::pow(1.0 + double(perSecond)*dt, -1.0/dt), 0.0, 1.0));
}

}

struct PhysXWorld::State {
    /* A body with everything its shape refers to */
    struct Body {
        PhysXMotion motion = PhysXMotion::None;
        // Bullet's triangle array points into these two vectors without copying, so they must not
        // change or go away while the shape exists. Members are destroyed in reverse order: the
        // rigid body goes first, then its motion state and shape, and the geometry last.
        std::vector<btScalar> vertices;
        std::vector<int> indices;
        std::unique_ptr<btTriangleIndexVertexArray> triangles;
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btDefaultMotionState> motionState;
        std::unique_ptr<btRigidBody> body;
        /* Followers: where the current step starts and ends */
        btTransform start, target;
    };

    explicit State(const PhysXSceneSettings& settings):
        dispatcher{&configuration},
        world{&dispatcher, &broadphase, &solver, &configuration},
        settings{settings}
    {
        /* Several contact points at once where a face meets a plane or another face, so that a
           box landing flat stays flat instead of rocking from corner to corner */
        configuration.setPlaneConvexMultipointIterations(3, 3);
        configuration.setConvexConvexMultipointIterations(3, 3);
    }

    ~State() {
        // The bodies are destroyed before the world because they are declared after it. Taking
        // them out first keeps the world's destructor from touching deleted objects.
        for(std::unique_ptr<Body>& body: bodies) if(body) world.removeRigidBody(body->body.get());
    }

    // Null both for a slot beyond the list and for an emptied one, so callers need a single check.
    Body* find(std::uint16_t slot) const {
        return slot < bodies.size() ? bodies[slot].get() : nullptr;
    }

    unsigned stepLimit() const {
        // The small addition keeps a quotient just below a whole number from losing a step. A
        // maxTimestep of 0.05 gives 3 steps if MaxSubsteps permits; 0.01 gives 0, raised to 1 so
        // that time can still advance.
        const double steps = std::floor(double(settings.maxTimestep)/FixedTimestep + 1.0e-4);
        return std::isfinite(steps) ? unsigned(std::clamp(steps, 1.0, double(MaxSubsteps))) : MaxSubsteps;
    }

    // The declaration order matters: the dispatcher refers to the configuration, and the world
    // refers to the dispatcher, broadphase, solver and configuration, so they must be built before
    // it and outlive it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    PhysXSceneSettings settings;
    // Indexed by slot, with null entries for slots without a body; `count` tracks the others.
    std::vector<std::unique_ptr<Body>> bodies;
    std::size_t count = 0;
    /* Time handed to step() and not simulated yet */
    double pending = 0.0;
};

PhysXWorld::PhysXWorld(const PhysXSceneSettings& settings): _state{std::make_unique<State>(settings)} {
    const float* g = settings.gravity;
    _state->world.setGravity(btVector3{g[0], g[1], g[2]});
}

PhysXWorld::~PhysXWorld() = default;

// Only gravity reaches bodies that already exist. Margins, sleeping thresholds and the contact
// offset are read by add(), so they affect bodies added later, while maxTimestep counts from the
// next step().
void PhysXWorld::applySettings(const PhysXSceneSettings& settings) {
    const float* g = settings.gravity;
    const float* old = _state->settings.gravity;
    // Comparing first lets sleeping bodies stay asleep when gravity did not change.
    if(g[0] != old[0] || g[1] != old[1] || g[2] != old[2]) {
        /* Bullet gives the new gravity to awake bodies only */
        for(const std::unique_ptr<State::Body>& body: _state->bodies)
            if(body && body->motion == PhysXMotion::Dynamic) body->body->activate(true);
        _state->world.setGravity(btVector3{g[0], g[1], g[2]});
    }
    // Stored last, because `old` points into the settings being replaced.
    _state->settings = settings;
}

void PhysXWorld::add(std::uint16_t slot, const BodyDescription& description) {
    // Also empties the slot when the description turns out to make no body and add() returns
    // early.
    remove(slot);
    const PhysXSceneSettings& settings = _state->settings;
    auto body = std::make_unique<State::Body>();
    body->motion = description.motion;

    /* The shape */
    const Vector3& p = description.shapeParameters;
    // The skin around mesh shapes: 0.01 with the default settings, 0.015 with a restOffset of
    // 0.005. A negative restOffset counts as 0.
    const btScalar meshMargin = btScalar(0.01f*settings.lengthToleranceScale + std::max(settings.restOffset, 0.0f));
    switch(description.shape) {
        case PhysXShape::Sphere:
            body->shape = std::make_unique<btSphereShape>(p.x);
            break;
        case PhysXShape::Capsule:
            // Bullet wants the distance between the cap centres, hence the doubling: a half height
            // of 1 becomes 2.
            body->shape = std::make_unique<btCapsuleShape>(p.x, 2.0f*p.y);
            break;
        case PhysXShape::Box:
            body->shape = std::make_unique<btBoxShape>(btVector3{p.x, p.y, p.z});
            break;
        case PhysXShape::Plane:
            // The plane is given in the body's own space; the body's transformation supplies its
            // position and tilt.
            body->shape = std::make_unique<btStaticPlaneShape>(btVector3{0.0f, 1.0f, 0.0f}, 0.0f);
            break;
        case PhysXShape::ConvexMesh: {
            std::vector<btVector3> points;
            points.reserve(description.mesh->vertices.size());
            for(const Vector3& v: description.mesh->vertices) points.emplace_back(v.x*p.x, v.y*p.y, v.z*p.z);
            // The hull copies the points, so the local vector may go. The mesh must exist and have
            // at least one vertex, since front() is called on the list.
            auto hull = std::make_unique<btConvexHullShape>(points.front().m_floats, int(points.size()), int(sizeof(btVector3)));
            hull->setMargin(meshMargin);
            body->shape = std::move(hull);
            break;
        }
        case PhysXShape::TriangleMesh: {
            const CookedMesh& mesh = *description.mesh;
            body->vertices.reserve(mesh.vertices.size()*3);
            // The scaling is baked into the vertices, and the tree below is built from them, so a
            // different scaling needs another add().
            for(const Vector3& v: mesh.vertices) body->vertices.insert(body->vertices.end(), {v.x*p.x, v.y*p.y, v.z*p.z});
            body->indices.assign(mesh.triangles.begin(), mesh.triangles.end());
            body->triangles = std::make_unique<btTriangleIndexVertexArray>(int(body->indices.size()/3), body->indices.data(),
                int(3*sizeof(int)), int(mesh.vertices.size()), body->vertices.data(), int(3*sizeof(btScalar)));
            auto shape = std::make_unique<btBvhTriangleMeshShape>(body->triangles.get(), true, true);
            shape->setMargin(meshMargin);
            body->shape = std::move(shape);
            break;
        }
        case PhysXShape::None:
            return;
    }

    /* The body */
    const bool dynamic = description.motion == PhysXMotion::Dynamic;
    // Bullet treats zero mass as immovable, which is what the followers need; only dynamic bodies
    // get a mass and inertia.
    const btScalar mass = dynamic ? description.mass : 0.0f;
    btVector3 inertia{0.0f, 0.0f, 0.0f};
    if(dynamic) body->shape->calculateLocalInertia(mass, inertia);
    const btTransform start = toBullet(description.transformation);
    body->motionState = std::make_unique<btDefaultMotionState>(start);
    btRigidBody::btRigidBodyConstructionInfo info{mass, body->motionState.get(), body->shape.get(), inertia};
    info.m_friction = description.friction;
    info.m_restitution = description.restitution;
    info.m_linearDamping = bulletDamping(description.linearDamping);
    info.m_angularDamping = bulletDamping(description.angularDamping);
    // With the default speedToleranceScale of 10 these come to 0.8 and 1.0, Bullet's own defaults.
    info.m_linearSleepingThreshold = 0.08f*settings.speedToleranceScale;
    info.m_angularSleepingThreshold = 0.1f*settings.speedToleranceScale;
    body->body = std::make_unique<btRigidBody>(info);
    btRigidBody& rigid = *body->body;
    // The solver skips contact points farther apart than this, and a pair of bodies uses the
    // smaller of its two values.
    rigid.setContactProcessingThreshold(settings.contactOffset);
    // Equal ends make a step() before the first setTarget() hold the body in place.
    body->start = body->target = start;

    // Bullet pairs two bodies only if each one's mask contains the other's group, so one side's
    // refusal is enough.
    int group = btBroadphaseProxy::DefaultFilter, mask = btBroadphaseProxy::AllFilter;
    switch(description.motion) {
        case PhysXMotion::Dynamic: {
            // Bits 0 to 2 lock movement along X, Y and Z, bits 3 to 5 rotation about them. A value
            // of 2 gives the linear factor (1, 0, 1); 40 (8 + 32) leaves rotation about Y alone.
            const std::uint8_t lock = description.lockAxis;
            rigid.setLinearFactor(btVector3{lock & 1 ? 0.0f : 1.0f, lock & 2 ? 0.0f : 1.0f, lock & 4 ? 0.0f : 1.0f});
            rigid.setAngularFactor(btVector3{lock & 8 ? 0.0f : 1.0f, lock & 16 ? 0.0f : 1.0f, lock & 32 ? 0.0f : 1.0f});
            if(!description.gravity) {
                // The flag must be set before addRigidBody(), which otherwise gives the body the
                // world's gravity; it also exempts the body from later gravity changes.
                rigid.setFlags(rigid.getFlags() | BT_DISABLE_WORLD_GRAVITY);
                rigid.setGravity(btVector3{0.0f, 0.0f, 0.0f});
            }
            break;
        }
        case PhysXMotion::Static:
            group = btBroadphaseProxy::StaticFilter;
            mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
            break;
        case PhysXMotion::Kinematic:
        case PhysXMotion::Trigger:
        case PhysXMotion::Query:
            rigid.setCollisionFlags(rigid.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT |
                (description.motion == PhysXMotion::Kinematic ? 0 : btCollisionObject::CF_NO_CONTACT_RESPONSE));
            // A follower must stay awake, because Bullet does not read the motion state of a
            // sleeping kinematic body.
            rigid.setActivationState(DISABLE_DEACTIVATION);
            group = btBroadphaseProxy::KinematicFilter;
            mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
            /* Out of the simulation: no pair with anything */
            if(description.motion == PhysXMotion::Query) {
                group = btBroadphaseProxy::SensorTrigger;
                mask = 0;
            }
            break;
        case PhysXMotion::None:
            return;
    }
    // Comes after the flags and mass are set, since Bullet reads them here to decide how to handle
    // the body.
    _state->world.addRigidBody(&rigid, group, mask);

    // Slot 7 in an empty list makes eight entries, seven of them null.
    if(slot >= _state->bodies.size()) _state->bodies.resize(std::size_t(slot) + 1);
    _state->bodies[slot] = std::move(body);
    ++_state->count;
}

void PhysXWorld::remove(std::uint16_t slot) {
    State::Body* body = _state->find(slot);
    if(!body) return;
    // The world holds a plain pointer, so the body has to leave it before it is destroyed.
    _state->world.removeRigidBody(body->body.get());
    _state->bodies[slot].reset();
    --_state->count;
}

bool PhysXWorld::has(std::uint16_t slot) const { return _state->find(slot); }

PhysXMotion PhysXWorld::motion(std::uint16_t slot) const {
    const State::Body* body = _state->find(slot);
    return body ? body->motion : PhysXMotion::None;
}

std::size_t PhysXWorld::bodyCount() const { return _state->count; }

void PhysXWorld::place(std::uint16_t slot, const DualQuaternion& transformation) {
    State::Body* body = _state->find(slot);
    if(!body) return;
    btRigidBody& rigid = *body->body;
    const btTransform placement = toBullet(transformation);
    // The pose is kept in three places that must agree: the body, its interpolation state, from
    // which Bullet derives a kinematic body's velocity, and the motion state, which it reads at
    // the next step. A stale copy would pull the body back or give it a false speed.
    rigid.setWorldTransform(placement);
    rigid.setInterpolationWorldTransform(placement);
    body->motionState->setWorldTransform(placement);
    body->start = body->target = placement;
    rigid.setLinearVelocity(btVector3{0.0f, 0.0f, 0.0f});
    rigid.setAngularVelocity(btVector3{0.0f, 0.0f, 0.0f});
    rigid.setInterpolationLinearVelocity(btVector3{0.0f, 0.0f, 0.0f});
    rigid.setInterpolationAngularVelocity(btVector3{0.0f, 0.0f, 0.0f});
    rigid.clearForces();
    // A sleeping body would otherwise hang at its new place without falling.
    if(body->motion == PhysXMotion::Dynamic) rigid.activate(true);
    // Refreshes the bounding box at once, without waiting for a step.
    _state->world.updateSingleAabb(&rigid);
}

void PhysXWorld::setTarget(std::uint16_t slot, const DualQuaternion& transformation) {
    State::Body* body = _state->find(slot);
    // Dynamic bodies are ignored because the simulation decides where they go; place() is the way
    // to move them.
    if(!body || body->motion == PhysXMotion::Dynamic) return;
    body->start = body->body->getWorldTransform();
    body->target = toBullet(transformation);
}

unsigned PhysXWorld::step(double time) {
    State& state = *_state;
    // Negative, zero and non-finite times add nothing, but the rest of the call still runs and can
    // use up pending time.
    if(std::isfinite(time) && time > 0.0) state.pending += time;
    const unsigned limit = state.stepLimit();
    // The tolerance counts a step that rounding left just short; the max() below then keeps the
    // remainder from going negative. At 1/60 s, 0.04 s makes 2 steps and leaves about 0.0067 s.
    const double wanted = std::floor(state.pending/FixedTimestep + 1.0e-6);
    unsigned steps = unsigned(std::min(wanted, double(limit)));
    // Beyond the limit the whole backlog is dropped, so a slow frame slows the simulation down
    // instead of piling up work. With a limit of 3, 0.2 s asks for 12 steps, runs 3 and forgets
    // the rest.
    if(wanted > double(limit)) state.pending = 0.0;
    else state.pending = std::max(state.pending - double(steps)*FixedTimestep, 0.0);

    /* Without a step the followers are simply put where their objects are */
    if(!steps) {
        for(const std::unique_ptr<State::Body>& body: state.bodies) {
            if(!body || body->motion == PhysXMotion::Dynamic) continue;
            btRigidBody& rigid = *body->body;
            rigid.setWorldTransform(body->target);
            rigid.setInterpolationWorldTransform(body->target);
            body->motionState->setWorldTransform(body->target);
            body->start = body->target;
        }
        return 0;
    }

    for(unsigned i = 0; i != steps; ++i) {
        // Three steps give 1/3, 2/3 and 1, so followers reach their targets exactly on the last
        // one. Spreading the way gives kinematic bodies a realistic speed for pushing: 0.3 m over
        // 3 steps is 6 m/s.
        const btScalar t = btScalar(i + 1)/btScalar(steps);
        for(const std::unique_ptr<State::Body>& body: state.bodies) {
            if(!body || body->motion == PhysXMotion::Dynamic) continue;
            btTransform at;
            at.setOrigin(body->start.getOrigin().lerp(body->target.getOrigin(), t));
            at.setRotation(body->start.getRotation().slerp(body->target.getRotation(), t));
            if(body->motion == PhysXMotion::Static) {
                /* Static bodies jump: Bullet gives them no velocity */
                if(i) continue;
                body->body->setWorldTransform(body->target);
                body->body->setInterpolationWorldTransform(body->target);
                body->motionState->setWorldTransform(body->target);
            } else body->motionState->setWorldTransform(at);
        }
        // Zero substeps makes Bullet advance by exactly this one step and bypass its own time
        // accumulator, whose job `pending` does here.
        state.world.stepSimulation(btScalar(FixedTimestep), 0, btScalar(FixedTimestep));
    }
    // Without a new target, followers then stand still in the next call instead of repeating the
    // movement.
    for(const std::unique_ptr<State::Body>& body: state.bodies) if(body) body->start = body->target;
    return steps;
}

DualQuaternion PhysXWorld::transformation(std::uint16_t slot) const {
    const State::Body* body = _state->find(slot);
    // Read from the body itself, so it is the pose after the last simulated step; time still
    // pending is not extrapolated.
    return body ? fromBullet(body->body->getWorldTransform()) : DualQuaternion{};
}

Vector3 PhysXWorld::linearVelocity(std::uint16_t slot) const {
    const State::Body* body = _state->find(slot);
    if(!body) return {};
    // For a kinematic body this is the velocity Bullet derived from its movement in the last step.
    const btVector3& v = body->body->getLinearVelocity();
    return {v.x(), v.y(), v.z()};
}

}
