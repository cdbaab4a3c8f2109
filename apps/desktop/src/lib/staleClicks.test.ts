import { fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installStaleClickGuard } from './staleClicks';

// A button of "the page", a page change on demand, and what reached the button's handlers.
let button: HTMLButtonElement;
let reached: string[];
let changePage: () => void;
let uninstall: () => void;

beforeEach(() => {
  reached = [];
  button = document.body.appendChild(document.createElement('button'));
  for (const type of ['mousedown', 'click', 'dblclick']) {
    button.addEventListener(type, (event) => reached.push(`${type} ${(event as MouseEvent).detail}`));
  }
  uninstall = installStaleClickGuard(window, (onPageChange) => {
    changePage = onPageChange;
    return () => {};
  });
});
afterEach(() => {
  uninstall();
  document.body.replaceChildren();
});

type Step = 'page change' | `press ${number}` | `down ${number}` | `click ${number}`;

function run(steps: readonly Step[]) {
  for (const step of steps) {
    const [kind, count] = step.split(' ') as [string, string];
    const detail = Number(count);
    if (step === 'page change') changePage();
    else if (kind === 'down') fireEvent.mouseDown(button, { detail });
    else if (kind === 'click') fireEvent.click(button, { detail });
    else {
      fireEvent.mouseDown(button, { detail });
      fireEvent.mouseUp(button, { detail });
      fireEvent.click(button, { detail });
      if (detail === 2) fireEvent.doubleClick(button, { detail });
    }
  }
}

describe('the rest of a click sequence after a page change', () => {
  it.each<[string, Step[], string[]]>([
    [
      'a double click without a page change is two clicks',
      ['press 1', 'press 2'],
      ['mousedown 1', 'click 1', 'mousedown 2', 'click 2', 'dblclick 2'],
    ],
    ['the second press after the change is dropped', ['press 1', 'page change', 'press 2'], ['mousedown 1', 'click 1']],
    ['so is a third', ['press 1', 'page change', 'press 2', 'press 3'], ['mousedown 1', 'click 1']],
    [
      'a change between the second press and its click drops the click',
      ['press 1', 'down 2', 'page change', 'click 2'],
      ['mousedown 1', 'click 1', 'mousedown 2'],
    ],
    [
      'a double click begun after the change is whole',
      ['page change', 'press 1', 'press 2'],
      ['mousedown 1', 'click 1', 'mousedown 2', 'click 2', 'dblclick 2'],
    ],
    ['a key press (count 0) always passes', ['press 1', 'page change', 'click 0'], ['mousedown 1', 'click 1', 'click 0']],
  ])('%s', (_name, steps, expected) => {
    run(steps);
    expect(reached).toEqual(expected);
  });

  it("drops the click's default action as well: a box stays unticked", () => {
    const box = document.body.appendChild(document.createElement('input'));
    box.type = 'checkbox';
    run(['press 1', 'page change']);
    fireEvent.mouseDown(box, { detail: 2 });
    expect(fireEvent.click(box, { detail: 2 })).toBe(false);
    expect(box.checked).toBe(false);
  });
});
