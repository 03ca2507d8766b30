/**
 * finger-cursor: touch interaction with tracked hands. Its object sits on the tip of the index
 * finger of one hand (a child of the hand's input object); whatever tracks the finger (your code,
 * or the runtime's hand tracking where it has it) reports the nearest object with `near()`. An
 * object closer than `touchDistance` is touched: listeners added with `onTouch` hear of it once
 * per touch, those added with `onRelease` when the finger leaves it again.
 */
import {Component, Type} from '@lumaraengine/api';

export class FingerCursor extends Component {
    static TypeName = 'finger-cursor';
    static Properties = {
        // The hand whose index finger this cursor follows.
        handedness: {type: Type.Enum, values: ['left', 'right'], default: 'left'},
        // How close (in metres) the finger tip has to come to touch an object.
        touchDistance: {type: Type.Float, default: 0.02},
    };

    init() {
        this.touched = null;
        this.listeners = {touch: [], release: []};
    }

    onTouch(listener) { this.listeners.touch.push(listener); }
    onRelease(listener) { this.listeners.release.push(listener); }

    // The nearest object to the finger tip is `object`, `distance` metres away (null: none).
    near(object, distance) {
        const touching = object !== null && distance <= this.touchDistance ? object : null;
        if(touching === this.touched) return;
        if(this.touched !== null) {
            const released = this.touched;
            this.touched = null;
            for(const listener of this.listeners.release) listener(released, this);
        }
        if(touching !== null) {
            this.touched = touching;
            for(const listener of this.listeners.touch) listener(touching, this);
        }
    }

    onDeactivate() {
        this.near(null, Infinity);
    }
}
