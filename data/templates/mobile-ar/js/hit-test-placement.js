/**
 * hit-test-placement: places an object on real surfaces in an AR session. Its own object is the
 * reticle that shows where the camera's centre ray meets a surface; the AR session's hit-test
 * results are handed in with `hitTestResult()` (a position and an orientation, or null when no
 * surface is found), and a tap on the screen (`select()`) places `targetObject` at the last hit:
 * listeners added with `onPlace` receive the target, the position and the orientation and move
 * the object there.
 */
import {Component, Type} from '@lumaraengine/api';

export class HitTestPlacement extends Component {
    static TypeName = 'hit-test-placement';
    static Properties = {
        // The object a tap places on the surface.
        targetObject: {type: Type.Object, default: null},
        // Place the target only once; later taps do nothing.
        placeOnce: {type: Type.Bool, default: false},
    };

    init() {
        this.lastHit = null;
        this.placed = false;
        this.listeners = [];
    }

    // Listeners hear `(targetObject, position, rotation)` whenever the target is placed.
    onPlace(listener) { this.listeners.push(listener); }

    // The latest hit-test result: `position` [x, y, z] and `rotation` as a quaternion [x, y, z, w],
    // or null when the ray meets no surface.
    hitTestResult(position, rotation = [0, 0, 0, 1]) {
        this.lastHit = position ? {position: [...position], rotation: [...rotation]} : null;
    }

    // Whether the reticle has a surface to show.
    get surfaceFound() {
        return this.lastHit !== null;
    }

    // A tap: the target goes to the last hit, when there is one.
    select() {
        if(this.lastHit === null || (this.placeOnce && this.placed)) return false;
        this.placed = true;
        const {position, rotation} = this.lastHit;
        for(const listener of this.listeners) listener(this.targetObject, position, rotation);
        return true;
    }
}
