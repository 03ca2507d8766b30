/* An editor plug-in: the editor calls draw() every frame while the plug-in is enabled and draws
   its calls into the plug-in's window through the editor API object LME. */
export default class ##name {
    constructor() {
        console.log('Hello from ##name!');
        this.name = '##name';
        this.countdown = 10;
        this.timer = setInterval(() => {
            if(this.countdown > 0) --this.countdown;
        }, 1000);
    }

    draw() {
        LME.label(`Countdown: ${this.countdown}`);
    }
}
